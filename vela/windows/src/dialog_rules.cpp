// The native dialogs' portable rules: task-dialog titles, icons and buttons, file-dialog
// options, and the save dialog's folder.

#include "vela/windows/dialog_rules.h"

#include <algorithm>
#include <array>
#include <string>

namespace vela {

namespace {

// Pure decisions behind the native dialogs, kept apart from the calls that show them. For prompts,
// each answer gets a button id, the pressed id is turned back into an answer's index, and a
// callback decides whether a cancel press may close the dialog. For file dialogs, options become
// flag bits, and paths are checked before they are converted or lose their verbatim prefix. The
// functions keep no state, so results depend on the arguments alone.
constexpr int id_ok = 1;
constexpr int id_cancel = 2;
constexpr unsigned button_clicked = 2;  // TDN_BUTTON_CLICKED
constexpr long s_ok = 0;
constexpr long s_false = 1;

// A high surrogate counts as paired when the very next unit is a low one, and the pair is then
// stepped over together. A low surrogate met on its own is therefore unpaired. The index is
// returned, not just a flag, because path_from_utf16 reports it.
std::optional<std::size_t> unpaired_surrogate_at(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return i;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return i;
        }
    }
    return std::nullopt;
}

bool valid_utf16(std::u16string_view text) {
    return !unpaired_surrogate_at(text);
}

char16_t ascii_upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Only the stem is upper-cased, so the table must stay in capitals: "com1" matches "COM1". Sizes
// are compared first, which keeps std::equal from reading past the shorter name.
bool reserved_device_name(std::u16string_view stem) {
    static constexpr std::array<std::u16string_view, 22> reserved{
        u"AUX",  u"NUL",  u"PRN",  u"CON",  u"COM1", u"COM2", u"COM3", u"COM4", u"COM5", u"COM6", u"COM7",
        u"COM8", u"COM9", u"LPT1", u"LPT2", u"LPT3", u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9"};
    return std::any_of(reserved.begin(), reserved.end(), [&](std::u16string_view name) {
        return name.size() == stem.size() &&
               std::equal(stem.begin(), stem.end(), name.begin(),
                          [](char16_t a, char16_t b) { return ascii_upper(a) == b; });
    });
}

// Answers whether one path component names the same file once ordinary Win32 parsing applies to
// it. That parsing drops trailing spaces and dots and treats device names specially, while a
// verbatim path takes them literally.
bool plain_name_can_lose_prefix(std::u16string_view name) {
    if (name.empty() || name.size() > 255 || !valid_utf16(name)) return false;
    constexpr std::u16string_view forbidden = u"\"*/:<>?\\|";
    for (char16_t c : name)
        if (c < 0x20 || forbidden.find(c) != std::u16string_view::npos) return false;
    if (name.back() == u' ' || name.back() == u'.') return false;
    std::size_t dot = name.rfind(u'.');
    // "nul .txt" gives the stem "nul ", which is trimmed to "nul" and refused. A dot at index 0
    // starts no extension, so ".con" is its own stem and passes.
    std::u16string_view stem = dot == std::u16string_view::npos || dot == 0 ? name : name.substr(0, dot);
    while (!stem.empty() && (stem.back() == u' ' || stem.back() == u'.'))
        stem.remove_suffix(1);
    // Only the short stems can be device names; a non-ASCII unit is never one.
    return stem.size() > 4 || !reserved_device_name(stem);
}

}  // namespace

std::u16string_view prompt_title(PromptLevel level) {
    switch (level) {
        case PromptLevel::info:
            return u"Info";
        case PromptLevel::warning:
            return u"Warning";
        case PromptLevel::critical:
            return u"Critical";
    }
    return u"Info";
}

std::uint16_t prompt_icon(PromptLevel level) {
    switch (level) {
        case PromptLevel::info:
            return 0xFFFD;
        case PromptLevel::warning:
            return 0xFFFF;
        case PromptLevel::critical:
            return 0xFFFE;
    }
    // A value outside the enumerators falls back to the info icon, in step with prompt_title.
    return 0xFFFD;
}

int prompt_button_id(PromptButton::Kind kind, std::size_t index) {
    switch (kind) {
        case PromptButton::Kind::confirm:
            return id_ok;
        case PromptButton::Kind::cancel:
            return id_cancel;
        case PromptButton::Kind::other:
            break;
    }
    // The complement makes index 0 into -1 and index 1 into -2. These ids are negative, so they
    // cannot collide with the confirm and cancel ids 1 and 2.
    return ~static_cast<int>(index);
}

// Recomputes each answer's id in order, so it must see the same list, in the same order, that the
// buttons were made from. If two answers share a kind such as confirm, the first one wins.
std::optional<std::size_t> prompt_answer_for(std::span<const PromptButton> answers, int pressed) {
    for (std::size_t i = 0; i < answers.size(); ++i)
        if (prompt_button_id(answers[i].kind, i) == pressed) return i;
    return std::nullopt;
}

bool prompt_has_cancel_answer(std::span<const PromptButton> answers) {
    return std::any_of(answers.begin(), answers.end(),
                       [](const PromptButton& answer) { return answer.kind == PromptButton::Kind::cancel; });
}

// S_FALSE keeps a task dialog open after a button click. It is answered just for a cancel press
// when no answer is a cancel button and the slot is null or not set.
long task_dialog_callback_answer(unsigned notification, std::uintptr_t wparam, bool has_cancel_answer,
                                 const DialogFlags* slot) {
    if (notification != button_clicked || wparam != static_cast<std::uintptr_t>(id_cancel) ||
        has_cancel_answer)
        return s_ok;
    return slot && slot->is_set() ? s_ok : s_false;
}

std::uint32_t open_dialog_options(const PathPromptOptions& options) {
    constexpr std::uint32_t file_must_exist = 0x1000, pick_folders = 0x20, allow_multiselect = 0x200;
    std::uint32_t value = file_must_exist;
    if (options.directories) value |= pick_folders;
    if (options.multiple) value |= allow_multiselect;
    return value;
}

// Accepts drive paths only: the prefix takes four units and the drive another two, hence the
// minimum of 6. A verbatim UNC path fails because its sixth unit is not a colon.
bool can_strip_verbatim_prefix(std::u16string_view path) {
    constexpr std::u16string_view verbatim = u"\\\\?\\";
    if (!path.starts_with(verbatim) || path.size() < 6) return false;
    char16_t drive = ascii_upper(path[4]);
    if (drive < u'A' || drive > u'Z' || path[5] != u':') return false;
    if (path.size() > 6 && path[6] != u'\\') return false;
    // The limit counts the four prefix units, so a path that passes has at most 256 units once
    // stripped.
    if (path.size() > 260) return false;
    std::u16string_view rest = path.substr(6);
    while (!rest.empty()) {
        std::size_t end = rest.find(u'\\');
        std::u16string_view name = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (name.empty()) continue;  // the root separator, or a doubled one
        // Without the prefix these would be resolved as the current or parent directory, so the
        // path would point elsewhere.
        if (name == u"." || name == u"..") return false;
        if (!plain_name_can_lose_prefix(name)) return false;
    }
    return true;
}

// Checks before constructing, so bad text becomes an error naming the unit's index instead of a
// path.
Result<std::filesystem::path> path_from_utf16(std::u16string_view name) {
    if (auto at = unpaired_surrogate_at(name))
        return fail("path is not valid UTF-16: unpaired surrogate at unit " + std::to_string(*at));
    return std::filesystem::path(std::u16string(name));
}

}  // namespace vela
