// Registry values as text (REG_SZ or REG_EXPAND_SZ in UTF-16, closing NULs dropped) and back,
// and the in-memory registry for tests: key paths and value names in any ASCII case, writes
// counted, and failures injected for opens, writable opens, writes and deletes.

#include "qv-os/registry_access.h"

#include "qv-base/utf.h"

#include <cstring>

namespace qv::os {

// Turns registry values into UTF-8 text and back, and keeps a registry in memory behind the same
// key interface. The fake registry and the keys opened from it hold one shared state, so a write
// through one key is seen at once by the others and by the registry itself. Its mutex is taken
// anew for each operation, which makes single calls atomic but not a read followed by a write.
std::optional<std::string> registry_value_text(const RegistryValue& value) {
    if (value.type != reg_sz && value.type != reg_expand_sz) return std::nullopt;
    if (value.bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units(value.bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The low byte comes first: bytes 41 00 give 0x0041, an A. Without the casts to an
        // unsigned byte, a low byte of 0x80 or more could be sign-extended and overwrite the high
        // half.
        units[i] = char16_t(std::uint8_t(value.bytes[2 * i]) | (std::uint8_t(value.bytes[2 * i + 1]) << 8));
    }
    // Only NULs at the end go; one between other characters stays in the text.
    while (!units.empty() && units.back() == u'\0')
        units.pop_back();
    auto text = base::utf16_to_utf8(units);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The result is REG_SZ whatever type the text was once read from. The closing NUL is part of the
// stored bytes, so "A" becomes the four bytes 41 00 00 00 and empty text becomes two zero bytes.
RegistryValue registry_text_value(std::string_view text) {
    std::u16string units = base::utf8_to_utf16_lossy(text);
    units.push_back(u'\0');
    RegistryValue value{reg_sz, std::string(units.size() * 2, '\0')};
    for (std::size_t i = 0; i < units.size(); ++i) {
        value.bytes[2 * i] = char(units[i] & 0xFF);
        value.bytes[2 * i + 1] = char(units[i] >> 8);
    }
    return value;
}

namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay whole, but names that differ in the
// case of an accented letter remain different names.
std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

// Key paths and value names are stored folded, so every lookup must fold its name first or it will
// miss.
struct FakeRegistry::State {
    using KeyName = std::pair<RegistryRoot, std::string>;
    mutable std::mutex mutex;
    std::map<KeyName, std::map<std::string, RegistryValue>> keys;
    int writes = 0;
    // In these four fields 0 means no injected failure; any other code is returned by each
    // matching call until it is set back to 0.
    std::uint32_t fail_open = 0;
    std::uint32_t fail_writable_open = 0;
    std::uint32_t fail_write = 0;
    std::uint32_t fail_delete = 0;

    static KeyName key_name(RegistryRoot root, std::string_view path) { return {root, folded(path)}; }
};

std::shared_ptr<FakeRegistry::State> FakeRegistry::make_state() {
    return std::make_shared<State>();
}

namespace {

// Holds the key's name rather than a reference to its values, and looks them up under the lock on
// each call. Sharing the state keeps it alive even if the registry object goes first.
class FakeKey final : public OpenRegistryKey {
  public:
    FakeKey(std::shared_ptr<FakeRegistry::State> state, FakeRegistry::State::KeyName name, bool writable)
        : state_(std::move(state)), name_(std::move(name)), writable_(writable) {}

    RegistryResult<std::optional<RegistryValue>> read_value(std::string_view name) override {
        std::lock_guard lock(state_->mutex);
        auto& values = state_->keys[name_];
        auto it = values.find(folded(name));
        if (it == values.end()) return std::optional<RegistryValue>();
        return std::optional<RegistryValue>(it->second);
    }
    RegistryResult<void> write_value(std::string_view name, const RegistryValue& value) override {
        std::lock_guard lock(state_->mutex);
        // The access check comes before the injected failure, so a key opened for reading answers
        // 5 whatever code is set for writes.
        if (!writable_) return std::unexpected(RegistryFailure{5});  // ERROR_ACCESS_DENIED
        if (state_->fail_write != 0) return std::unexpected(RegistryFailure{state_->fail_write});
        state_->keys[name_][folded(name)] = value;
        ++state_->writes;
        return {};
    }
    RegistryResult<void> delete_value(std::string_view name) override {
        std::lock_guard lock(state_->mutex);
        if (!writable_) return std::unexpected(RegistryFailure{5});
        if (state_->fail_delete != 0) return std::unexpected(RegistryFailure{state_->fail_delete});
        // Deleting an absent value is a failure and leaves the write count as it was.
        if (state_->keys[name_].erase(folded(name)) == 0)
            return std::unexpected(RegistryFailure{registry_not_found});
        ++state_->writes;
        return {};
    }

  private:
    std::shared_ptr<FakeRegistry::State> state_;
    FakeRegistry::State::KeyName name_;
    bool writable_;
};

}  // namespace

RegistryResult<std::unique_ptr<OpenRegistryKey>> FakeRegistry::open(RegistryRoot root, std::string_view path,
                                                                    RegistryOpen mode) {
    std::lock_guard lock(state_->mutex);
    if (state_->fail_open != 0) return std::unexpected(RegistryFailure{state_->fail_open});
    // Opening to create counts as writable too. A failure set for all opens is checked earlier and
    // wins over this one.
    if (mode != RegistryOpen::read && state_->fail_writable_open != 0)
        return std::unexpected(RegistryFailure{state_->fail_writable_open});
    auto name = State::key_name(root, path);
    if (!state_->keys.contains(name)) {
        if (mode != RegistryOpen::create) return std::unexpected(RegistryFailure{registry_not_found});
        // The new key exists from here on, even if no value is ever written to it, and its
        // creation does not add to the write count.
        state_->keys[name];
    }
    return std::make_unique<FakeKey>(state_, std::move(name), mode != RegistryOpen::read);
}

// Fills the registry directly: it creates the key if needed, ignores the injected failures and
// leaves the write count alone, so the count covers only changes made through open keys.
void FakeRegistry::set(RegistryRoot root, std::string_view path, std::string_view name, RegistryValue value) {
    std::lock_guard lock(state_->mutex);
    state_->keys[State::key_name(root, path)][folded(name)] = std::move(value);
}

std::optional<RegistryValue> FakeRegistry::get(RegistryRoot root, std::string_view path,
                                               std::string_view name) const {
    std::lock_guard lock(state_->mutex);
    // Looked up with find, since indexing the map would create the key and change what has_key
    // answers.
    auto key = state_->keys.find(State::key_name(root, path));
    if (key == state_->keys.end()) return std::nullopt;
    auto value = key->second.find(folded(name));
    if (value == key->second.end()) return std::nullopt;
    return value->second;
}

bool FakeRegistry::has_key(RegistryRoot root, std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    return state_->keys.contains(State::key_name(root, path));
}

int FakeRegistry::writes() const {
    std::lock_guard lock(state_->mutex);
    return state_->writes;
}

void FakeRegistry::fail_opens(std::uint32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->fail_open = code;
}

void FakeRegistry::fail_writable_opens(std::uint32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->fail_writable_open = code;
}

// Checked at each write, so it also affects keys that are already open, unlike the open failures.
void FakeRegistry::fail_writes(std::uint32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->fail_write = code;
}

void FakeRegistry::fail_deletes(std::uint32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->fail_delete = code;
}

}  // namespace qv::os
