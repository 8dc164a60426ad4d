// The jump list's portable rules: what each link carries, and removed links read back
// into recent entries.

#include "vela/windows/jump_list_rules.h"

#include "vela/windows/restart_command.h"
#include "vela/windows/wide_text.h"

namespace vela {

namespace {

// Turns recent entries and tasks into jump list links, and a link's description back into an
// entry. A recent link stores its paths in the description, one per line, and removed_entry splits
// at the same newline, so the two must change together. Entries are compared by path components,
// which lets different spellings of one path match.
bool separator(char c) {
    return c == '\\' || c == '/';
}

// The length of a leading "X:" drive prefix, 0 without one.
std::size_t drive_prefix(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
                   ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))
               ? 2
               : 0;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += between;
        text += parts[i];
    }
    return text;
}

}  // namespace

std::string windows_path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    // On Windows wchar_t is 16 bits wide, so the native text can be viewed as UTF-16 without
    // converting it.
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(path.native().data()), path.native().size()));
#else
    return utf16_to_utf8(utf8_to_utf16(path.native()));
#endif
}

// "C:\a//.\b" gives "C:", "\", "a", "b": repeated separators and "." vanish, while ".." and letter
// case stay. "C:a" has no "\" component and so differs from "C:\a".
std::vector<std::string> windows_path_components(std::string_view path) {
    std::vector<std::string> components;
    std::size_t prefix = drive_prefix(path);
    if (prefix > 0) components.emplace_back(path.substr(0, prefix));
    std::string_view rest = path.substr(prefix);
    if (!rest.empty() && separator(rest.front())) components.emplace_back("\\");
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !separator(rest[end]))
            ++end;
        std::string_view part = rest.substr(at, end - at);
        if (!part.empty() && part != ".") components.emplace_back(part);
        // This can step one past the end of the text, which the loop condition then catches.
        at = end + 1;
    }
    return components;
}

// Trailing separators are skipped first, so "C:\a\" gives "a". A path without a usable name, such
// as "C:\" or one ending in "..", is returned whole.
std::string windows_file_name(std::string_view path) {
    std::size_t prefix = drive_prefix(path);
    std::size_t end = path.size();
    while (end > prefix && separator(path[end - 1]))
        --end;
    std::size_t start = end;
    while (start > prefix && !separator(path[start - 1]))
        --start;
    std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "..") return std::string(path);
    return std::string(name);
}

JumpListLink recent_link(const RecentEntry& entry) {
    std::vector<std::string> texts, names;
    for (const auto& path : entry.paths) {
        texts.push_back(windows_path_text(path));
        names.push_back(windows_file_name(texts.back()));
    }
    return {quote_restart_arguments(texts), joined(texts, "\n"), joined(names, ", "), true};
}

JumpListLink task_link(const JumpListTask& task, std::size_t index) {
    // The link identifies its task by position alone: index 2 gives "--dock-action 2".
    return {"--dock-action " + std::to_string(index), task.description, task.title, false};
}

RecentEntry removed_entry(std::string_view description) {
    RecentEntry entry;
    std::size_t at = 0;
    // The body runs before the end is tested, so the last piece needs no newline after it, and an
    // empty description yields one empty path.
    for (;;) {
        std::size_t end = description.find('\n', at);
        std::string_view piece = description.substr(at, end == std::string_view::npos ? end : end - at);
        entry.paths.emplace_back(utf8_to_utf16(piece));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return entry;
}

// Order counts: the same paths in another order make a different entry. Components are compared
// exactly, including letter case.
bool same_recent_entry(const RecentEntry& a, const RecentEntry& b) {
    if (a.paths.size() != b.paths.size()) return false;
    for (std::size_t i = 0; i < a.paths.size(); ++i)
        if (windows_path_components(windows_path_text(a.paths[i])) !=
            windows_path_components(windows_path_text(b.paths[i])))
            return false;
    return true;
}

}  // namespace vela
