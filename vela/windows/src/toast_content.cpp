// A toast's content as a tree of elements, and the tag of a toast's id.

#include "vela/windows/toast_content.h"

#include <bit>
#include <cstdio>

namespace vela {

// Builds a toast's element tree from a notification and, separately, derives a fixed-length tag
// from a toast's id. The tree is put together from the inside out, each finished child being moved
// into its parent. The tag is a SipHash-1-3 of the id's bytes written in hexadecimal, so equal ids
// give equal tags.
ToastElement toast_content(const Notification& notification) {
    ToastElement binding{"binding", {{"template", "ToastGeneric"}}};
    binding.children.push_back({"text", {}, notification.title});
    binding.children.push_back({"text", {}, notification.body});
    ToastElement visual{"visual"};
    visual.children.push_back(std::move(binding));

    ToastElement toast{"toast"};
    toast.children.push_back(std::move(visual));
    // Without actions the element is left out, not added empty.
    if (!notification.actions.empty()) {
        ToastElement actions{"actions"};
        for (const auto& action : notification.actions)
            actions.children.push_back({"action", {{"content", action.label}, {"arguments", action.id}}});
        toast.children.push_back(std::move(actions));
    }
    toast.children.push_back({"audio", {{"silent", "true"}}});
    return toast;
}

namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
                  v3 = 0x7465646279746573ull;

    // The steps build on each other's results, so their order is part of the hash.
    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    // One round per word; the word enters v3 before the round and v0 after it.
    void absorb(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
    // The zero key leaves the initial constants as they are.
    SipState s;
    std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t word = 0;
        // Runs from byte 7 down, so byte 0 ends up lowest whatever the machine's byte order.
        for (int b = 7; b >= 0; --b)
            word = (word << 8) | static_cast<std::uint8_t>(bytes[i + b]);
        s.absorb(word);
    }
    // The top byte holds the length modulo 256 and the up to 7 leftover bytes fill the lower ones.
    // For 19 bytes, 16 go through the loop, 3 remain and the top byte is 19.
    std::uint64_t last = std::uint64_t{bytes.size() & 0xFF} << 56;
    for (std::size_t i = whole; i < bytes.size(); ++i)
        last |= std::uint64_t{static_cast<std::uint8_t>(bytes[i])} << (8 * (i - whole));
    s.absorb(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string notification_tag(std::string_view id) {
    std::string bytes(id);
    bytes += '\xFF';
    // Sixteen digits, padded with zeros, and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(siphash13(bytes)));
    return text;
}

}  // namespace vela
