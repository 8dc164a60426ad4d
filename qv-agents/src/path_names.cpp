// Whether a path, however it is spelled, can name a file that holds secrets, a control file
// of this program or a protected file. A path is first spelled out as every shell would
// read it (see the spellings in the tables), then tested twice: as text, with the texts of
// the secrets' tables anywhere in it, and as a pattern, against the real files' patterns.
// A wildcard counts as naming every file it can stand for.

#include "path_tables.h"
#include "qv-agents/sensitive.h"
#include "qv-base/unicode.h"
#include "rule_tables.h"
#include "rule_text.h"

#include <array>
#include <bitset>
#include <unordered_set>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

bool is_letter(char c) {
    return c >= 'a' && c <= 'z';
}

// The text starts with the spelling, and the spelling ends there: at a "/" or at the end.
bool starts_spelled(std::string_view text, std::string_view spelling) {
    return text.starts_with(spelling) && (text.size() == spelling.size() || text[spelling.size()] == '/');
}

// What follows a spelling, without its "/".
std::string_view after(std::string_view text, std::size_t length) {
    text.remove_prefix(std::min(length, text.size()));
    if (text.starts_with('/')) text.remove_prefix(1);
    return text;
}

std::string joined(std::string_view start, std::string_view rest) {
    std::string out(start);
    if (!rest.empty()) {
        out += '/';
        out += rest;
    }
    return out;
}

// The path with the home folder, the profile's folders and a drive spelled out.
std::string with_start_spelled(std::string_view f) {
    // Every spelling begins so; a drive has its ":" second.
    if (f.empty() || (f.find_first_of("$%[~/", 0) != 0 && (f.size() < 2 || f[1] != ':')))
        return std::string(f);
    for (std::string_view prefix : t::drive_path_prefixes) {
        if (f.starts_with(prefix) && f.size() >= prefix.size() + 2 && is_letter(f[prefix.size()]) &&
            f[prefix.size() + 1] == ':') {
            f.remove_prefix(prefix.size());
            break;
        }
    }
    for (std::string_view call : t::temp_path_calls) {
        if (f.starts_with(call)) return joined("~/appdata/local/temp", after(f, call.size()));
    }
    struct Spelled {
        std::span<const std::string_view> spellings;
        std::string_view folder;
    };
    const Spelled spelled[] = {
        {t::temp_spellings, "~/appdata/local/temp"}, {t::roaming_spellings, "~/appdata/roaming"},
        {t::local_spellings, "~/appdata/local"},     {t::config_home_spellings, "~/.config"},
        {t::data_home_spellings, "~/.local/share"},  {t::home_spellings, "~"}};
    for (const Spelled& s : spelled) {
        for (std::string_view spelling : s.spellings) {
            if (starts_spelled(f, spelling)) return joined(s.folder, after(f, spelling.size()));
        }
    }
    // "~" and "~user": a home folder.
    if (f.starts_with('~')) return joined("~", after(f, std::min(f.find('/'), f.size())));

    // A drive as Git Bash, WSL and Cygwin write it: "/c/x", "/mnt/c/x", "/cygdrive/c/x".
    std::string drive;
    std::string_view rest = f;
    for (std::string_view mount : t::drive_mounts) {
        if (rest.starts_with(mount)) {
            rest.remove_prefix(mount.size() - 1);
            break;
        }
    }
    if (rest.size() >= 2 && rest[0] == '/' && is_letter(rest[1]) && (rest.size() == 2 || rest[2] == '/')) {
        drive = std::string{rest[1], ':'};
        rest.remove_prefix(2);
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        drive = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    } else {
        rest = f;
    }
    for (std::string_view parent : t::home_parents) {
        if (!rest.starts_with(parent)) continue;
        const std::string_view user = rest.substr(parent.size());
        const std::size_t end = std::min(user.find('/'), user.size());
        if (end == 0) break;
        return joined("~", after(user, end));
    }
    return drive + std::string(rest);
}

struct Spelled {
    std::string text;       // spelled out; relative paths have no "/" in front
    bool relative = false;  // from the current folder
};

// The spelled-out path: folded, its start spelled out, "." and doubled "/" gone, ".."
// taking back the folder before it (never the home, a drive or the root).
Spelled spelled_out(std::string_view word) {
    std::string folded;
    folded.reserve(word.size());
    for (char c : word)
        folded += c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::string start = with_start_spelled(folded);
    std::string_view rest = start;

    // The anchor: the root, a share's "//", the home, a drive; none for a relative path.
    std::string anchor;
    if (rest.starts_with("//") && !rest.starts_with("///")) {
        anchor = "//";
        rest.remove_prefix(2);
    } else if (rest.starts_with('/')) {
        anchor = "/";
    } else if (rest.starts_with('~')) {
        anchor = "~";
        rest.remove_prefix(1);
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        anchor = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        const std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(std::min(slash + 1, rest.size()));
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    Spelled out;
    out.relative = anchor.empty();
    out.text = anchor;
    for (std::string_view part : parts) {
        if (!out.text.empty() && out.text.back() != '/') out.text += '/';
        out.text += part;
    }
    return out;
}

// ---- Wildcards ----------------------------------------------------------------------------

// One place of a name pattern: any run of characters, or one character of a set.
struct Place {
    bool star = false;
    std::bitset<256> set;
};

std::vector<Place> places_of(std::string_view name) {
    std::vector<Place> places;
    for (std::size_t i = 0; i < name.size(); ++i) {
        Place p;
        const char c = name[i];
        if (c == '*') {
            p.star = true;
        } else if (c == '?') {
            p.set.set();
        } else if (c == '[' && name.find(']', i + 2) != std::string_view::npos) {
            std::size_t k = i + 1;
            const bool negated = name[k] == '!' || name[k] == '^';
            if (negated) ++k;
            // A "]" just after "!" is in the set; with no "]" after it, "[!]" is a set of
            // nothing, negated: any character, as glob_matches reads it.
            std::size_t close = name.find(']', k + 1);
            if (close == std::string_view::npos) close = k;
            for (std::size_t j = k; j < close; ++j) {
                auto lo = static_cast<unsigned char>(name[j]);
                auto hi = lo;
                if (j + 2 < close && name[j + 1] == '-') {
                    hi = static_cast<unsigned char>(name[j + 2]);
                    j += 2;
                }
                for (unsigned v = lo; v <= hi; ++v) {
                    // Names are compared in lower case.
                    p.set.set(v >= 'A' && v <= 'Z' ? v - 'A' + 'a' : v);
                }
            }
            if (negated) p.set.flip();
            i = close;
        } else {
            p.set.set(static_cast<unsigned char>(c));
        }
        if (p.star && !places.empty() && places.back().star) continue;
        places.push_back(p);
    }
    return places;
}

bool has_wildcard(std::string_view text) {
    return text.find_first_of("*?[") != std::string_view::npos;
}

// Whether a name written out fits a pattern.
bool glob_matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    // The place at p fits the character at n: the length of the place, or 0.
    const auto fits = [&](std::size_t at, char c) -> std::size_t {
        const char want = pattern[at];
        if (want == '?') return 1;
        if (want == '[') {
            const std::size_t close = pattern.find(']', at + 2);
            if (close != std::string_view::npos) {
                std::size_t k = at + 1;
                const bool negated = pattern[k] == '!' || pattern[k] == '^';
                if (negated) ++k;
                bool hit = false;
                for (std::size_t j = k; j < close; ++j) {
                    char lo = pattern[j];
                    char hi = lo;
                    if (j + 2 < close && pattern[j + 1] == '-') {
                        hi = pattern[j + 2];
                        j += 2;
                    }
                    const auto lower = [](char ch) {
                        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
                    };
                    if ((c >= lo && c <= hi) || (c >= lower(lo) && c <= lower(hi))) hit = true;
                }
                return hit != negated ? close - at + 1 : 0;
            }
        }
        return want == c ? 1 : 0;
    };
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
            continue;
        }
        if (p < pattern.size()) {
            if (const std::size_t step = fits(p, name[n]); step != 0) {
                p += step;
                ++n;
                continue;
            }
        }
        if (star == std::string_view::npos) return false;
        p = star + 1;
        n = ++resume;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// A place that stands for one given character.
bool is_literal(const Place& p) {
    return !p.star && p.set.count() == 1;
}

// Whether some name fits both patterns (bit 1), and whether it does with characters given
// by both (bit 2): as many as the second has, up to two, dots not counted. "cred*" and
// "credentials" share "cred", "*.json" and "secrets.json" share "json"; "test*" and
// "*.ppk", "a.*b" and "*.keychain-db", "*.*" and "secrets.json" share too little, and such a
// name does not name that file of its own.
// The places of a name with wildcards, read once for all the names it is compared with: a
// path's when first needed (the path is the caller's own), a pattern's when the patterns
// are made.
struct NamePlaces {
    std::string_view name;
    mutable std::optional<std::vector<Place>> places;
    const std::vector<Place>& get() const {
        if (!places) places = places_of(name);
        return *places;
    }
};

unsigned names_meet(const NamePlaces& a_name, const NamePlaces& b_name) {
    const std::string_view a = a_name.name;
    const std::string_view b = b_name.name;
    constexpr unsigned enough_shared = 2;
    const auto count_letters = [](std::string_view name) {
        unsigned n = 0;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '[')
                i = std::min(name.find(']', i), name.size());
            else if (name[i] != '*' && name[i] != '?' && name[i] != '.')
                ++n;
        }
        return n;
    };
    const unsigned needed = std::min(enough_shared, count_letters(b));
    const bool a_wild = has_wildcard(a);
    const bool b_wild = has_wildcard(b);
    if (!a_wild && !b_wild) return a != b ? 0 : needed > 0 ? 3 : 1;
    // One of them written out: every character the other gives is shared.
    if (!a_wild) return glob_matches(b, a) ? 3 : 0;
    if (!b_wild) return !glob_matches(a, b) ? 0 : count_letters(a) >= needed ? 3 : 1;
    const std::vector<Place>& x = a_name.get();
    const std::vector<Place>& y = b_name.get();
    const std::size_t w = y.size() + 1;
    // Each cell: the counts of shared characters (0 to `enough_shared`) with which it is reached.
    std::vector<unsigned char> reach((x.size() + 1) * w, 0);
    reach[0] = 1;
    const auto spread = [&](std::size_t to, unsigned char counts) { reach[to] |= counts; };
    for (std::size_t i = 0; i <= x.size(); ++i) {
        for (std::size_t j = 0; j <= y.size(); ++j) {
            const unsigned char here = reach[i * w + j];
            if (here == 0) continue;
            const bool xs = i < x.size() && x[i].star;
            const bool ys = j < y.size() && y[j].star;
            if (xs) spread((i + 1) * w + j, here);
            if (ys) spread(i * w + j + 1, here);
            if (xs && j < y.size()) spread(i * w + j + 1, here);  // a's run takes b's place
            if (ys && i < x.size()) spread((i + 1) * w + j, here);
            if (i < x.size() && j < y.size() && !xs && !ys) {
                const std::bitset<256> both = x[i].set & y[j].set;
                if (both.none()) continue;
                const bool shared = is_literal(x[i]) && is_literal(y[j]) && !both.test('.');
                const unsigned char more =
                    shared ? static_cast<unsigned char>((here << 1 | (here & 4)) & 7) : here;
                spread((i + 1) * w + j + 1, more);
            }
        }
    }
    const unsigned char end = reach.back();
    if (end == 0) return 0;
    return (end >> needed) != 0 ? 3 : 1;
}

// ---- Paths as lists of names ---------------------------------------------------------------

constexpr std::string_view any_folders = "**";
// The current folder: no pattern names it, "**" stands for it.
constexpr std::string_view current_folder = "\x01";

std::vector<std::string_view> names_of(std::string_view path) {
    std::vector<std::string_view> names;
    if (path.starts_with("//")) {
        names.push_back("//");
        path.remove_prefix(2);
    } else if (path.starts_with('/')) {
        names.push_back("");
        path.remove_prefix(1);
    }
    while (!path.empty()) {
        const std::size_t slash = std::min(path.find('/'), path.size());
        names.push_back(path.substr(0, slash));
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    return names;
}

// Whether a path, which may hold wildcards and "**", can stand for the file of a pattern
// or for something below it. A name of the pattern must be met by a name of the path with a
// character of both ("~/.aws/*" names ".aws/credentials", "src/*" names no "id_rsa"), and the
// pattern's last name by a name of the path or by a "**" that ends it: a "**" inside the
// path stands for folders, not for that file.
//
// With `folder`, the path may also stand for a folder that holds the file: the whole path
// meets the pattern's names up to one that is written out below the home or the root
// ("~/.aws" holds "**/.aws/credentials"; ".", "src", "~" and "/" hold no secret of their
// own, though "**/.env" may lie below them, and a POSIX shell reads "~\x" as the home).
bool path_meets(std::span<const NamePlaces> path, std::span<const NamePlaces> pattern, bool folder) {
    // reach: bit 1, reached; bit 2, reached with a name met with a character of both.
    const std::size_t w = pattern.size() + 1;
    const std::size_t leaf = pattern.size() - 1;
    std::vector<unsigned char> reach((path.size() + 1) * w, 0);
    reach[0] = 1;
    for (std::size_t g = 0; g <= path.size(); ++g) {
        for (std::size_t f = 0; f < pattern.size(); ++f) {
            const unsigned char here = reach[g * w + f];
            if (here == 0) continue;
            const bool deep_pattern = pattern[f].name == any_folders;
            const bool deep_path = g < path.size() && path[g].name == any_folders;
            if (deep_pattern) {
                reach[g * w + f + 1] |= here;
                if (g < path.size()) reach[(g + 1) * w + f] |= here;
                continue;
            }
            if (g == path.size()) continue;
            if (deep_path) {
                reach[(g + 1) * w + f] |= here;
                if (f != leaf || g + 1 == path.size()) reach[g * w + f + 1] |= here;
                continue;
            }
            if (const unsigned meet = names_meet(path[g], pattern[f]); meet != 0)
                reach[(g + 1) * w + f + 1] |= static_cast<unsigned char>(here | (meet & 2));
        }
    }
    for (std::size_t g = 0; g <= path.size(); ++g) {
        if (reach[g * w + pattern.size()] & 2) return true;
    }
    if (folder) {
        for (std::size_t f = 1; f < pattern.size(); ++f) {
            const std::string_view holder = pattern[f - 1].name;
            if ((reach[path.size() * w + f] & 2) && holder != any_folders && holder != "~" && !holder.empty())
                return true;
        }
    }
    return false;
}

struct Patterns {
    std::vector<std::string> texts;
    std::vector<std::vector<std::string_view>> names;
    std::vector<std::vector<NamePlaces>> name_places;  // the same names, for names_meet
    // The patterns' last names, written out and with wildcards: a path written out meets a
    // pattern only when one of its names is such a name.
    std::unordered_set<std::string_view> leaves;
    std::vector<std::string_view> wild_leaves;
    std::vector<char> leaf_is_wild;  // by pattern
    // The names of the folders that hold a pattern's file, written out below the home or
    // the root: a path written out holds one only when one of its names is such a name.
    std::unordered_set<std::string_view> holders;
    bool wild_holders = false;

    void add(std::string text) { texts.push_back(std::move(text)); }
    void done() {
        for (const std::string& text : texts) {
            names.push_back(names_of(text));
            name_places.emplace_back();
            // Read now, since the patterns are shared by every thread.
            for (std::string_view name : names.back())
                name_places.back().push_back({name, places_of(name)});
            const std::string_view leaf = names.back().back();
            leaf_is_wild.push_back(has_wildcard(leaf) ? 1 : 0);
            if (leaf_is_wild.back()) {
                wild_leaves.push_back(leaf);
            } else {
                leaves.insert(leaf);
            }
            for (std::size_t i = 0; i + 1 < names.back().size(); ++i) {
                const std::string_view holder = names.back()[i];
                if (holder == any_folders || holder == "~" || holder.empty()) continue;
                if (has_wildcard(holder)) {
                    wild_holders = true;
                } else {
                    holders.insert(holder);
                }
            }
        }
    }
    bool may_meet(std::span<const std::string_view> path) const {
        bool written_out = true;
        for (std::size_t i = 0; i < path.size() && written_out; ++i)
            written_out = (i == 0 && path[i] == any_folders) || !has_wildcard(path[i]);
        if (!written_out) return true;
        return std::any_of(path.begin(), path.end(), [&](std::string_view name) {
            return leaves.contains(name) ||
                   std::any_of(wild_leaves.begin(), wild_leaves.end(),
                               [&](std::string_view leaf) { return glob_matches(leaf, name); });
        });
    }
    bool met_by(std::span<const std::string_view> path) const {
        if (!may_meet(path)) return false;
        return met_by(path, false);
    }
    // The path names such a file, or a folder that holds one.
    bool met_by_folder(std::span<const std::string_view> path) const {
        if (path.empty()) return false;
        const bool may_hold = wild_holders || std::any_of(path.begin(), path.end(), [&](std::string_view name) {
                                  return has_wildcard(name) || holders.contains(name);
                              });
        if (!may_hold) return false;
        return met_by(path, true);
    }

    bool met_by(std::span<const std::string_view> path, bool folder) const {
        constexpr std::size_t most = 64;
        std::array<char, most> wild{};
        for (std::size_t i = 0; i < path.size() && i < most; ++i)
            wild[i] = has_wildcard(path[i]) ? 1 : 0;
        // A pattern's last name must be met by a name of the path, or by a "**" that ends it,
        // before the whole of it is tried.
        const auto leaf_met = [&](std::string_view leaf, bool leaf_wild) {
            for (std::size_t i = 0; i < path.size(); ++i) {
                const std::string_view name = path[i];
                if (i >= most) return true;
                if (name == any_folders) {
                    if (i + 1 == path.size()) return true;
                } else if (wild[i]) {
                    if (leaf_wild || glob_matches(name, leaf)) return true;
                } else if (leaf_wild ? glob_matches(leaf, name) : name == leaf) {
                    return true;
                }
            }
            return false;
        };
        std::vector<NamePlaces> path_places;
        path_places.reserve(path.size());
        for (std::string_view name : path)
            path_places.push_back({name, {}});
        for (std::size_t k = 0; k < names.size(); ++k) {
            if ((folder || leaf_met(names[k].back(), leaf_is_wild[k] != 0)) &&
                path_meets(path_places, name_places[k], folder))
                return true;
        }
        return false;
    }

    // Each text, after `before`.
    void add_all(std::span<const std::string_view> list, std::string_view before = {}) {
        for (std::string_view text : list)
            add(std::string(before) + std::string(text));
    }
};

const Patterns& secret_patterns() {
    static const Patterns patterns = [] {
        Patterns p;
        p.add_all(t::secret_file_patterns);
        for (std::string_view root : t::browser_profile_roots)
            p.add_all(t::browser_profile_files, "**/" + std::string(root) + "/**/");
        p.done();
        return p;
    }();
    return patterns;
}

const Patterns& approval_patterns() {
    static const Patterns patterns = [] {
        Patterns p;
        p.add_all(t::approval_file_patterns);
        p.done();
        return p;
    }();
    return patterns;
}

const Patterns& approval_write_patterns() {
    static const Patterns patterns = [] {
        Patterns p;
        p.add_all(t::approval_write_patterns);
        p.done();
        return p;
    }();
    return patterns;
}

const Patterns& protected_patterns() {
    static const Patterns patterns = [] {
        Patterns p;
        p.add_all(t::protected_names, "**/");
        p.add_all(t::windows_protected_names, "**/");
        p.add_all(t::protected_file_patterns);
        p.done();
        return p;
    }();
    return patterns;
}

// The spelled-out path as names for the patterns: a relative path starts in the current
// folder, or in any folder when `anywhere`; with `deep`, its last name may lie at any
// depth below the folders before it.
std::vector<std::string_view> pattern_names(const Spelled& path, bool anywhere, bool deep) {
    std::vector<std::string_view> names = names_of(path.text);
    if (path.relative) names.insert(names.begin(), anywhere ? any_folders : current_folder);
    if (deep && names.size() >= 2 && has_wildcard(names.back())) names.insert(names.end() - 1, any_folders);
    return names;
}

// The spelled-out path as a text for the secrets' texts: a relative name that begins with a
// dot is a file of the current folder ("/.env" is in the table for ".env" in any folder).
std::string text_for_texts(const Spelled& path) {
    if (path.relative && path.text.starts_with('.') && !path.text.starts_with("..")) return "/" + path.text;
    return path.text;
}

}  // namespace

Reason rules::path_mention(std::string_view word, bool anywhere, bool deep, bool folders) {
    // A word of letters and digits only ("eval", "x", "README") names none of these files in
    // the current folder: each of their names and texts holds another character.
    if (!anywhere && std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        })) {
        return std::nullopt;
    }
    const Spelled path = spelled_out(word);
    const std::string text = text_for_texts(path);
    if (contains_any(text, t::approval_texts)) return reasons::approval;
    const std::vector<std::string_view> names = pattern_names(path, anywhere, deep);
    if (approval_patterns().met_by(names)) return reasons::approval;
    // A command that reads the folders it names whole reads the secrets they hold.
    if (contains_any(text, t::secret_texts) || contains_any(text, t::windows_secret_texts) ||
        secret_patterns().met_by(names) || (folders && secret_patterns().met_by_folder(names))) {
        return reasons::secrets;
    }
    return std::nullopt;
}

bool rules::spelled_path_is_protected(std::string_view path, bool (*protected_text)(std::string_view)) {
    const Spelled spelled = spelled_out(path);
    const std::string text = text_for_texts(spelled);
    if (protected_text(text)) return true;
    return protected_patterns().met_by(pattern_names(spelled, false, false)) ||
           path_mention(path, false, false, false) == reasons::secrets;
}

bool rules::is_approval_write_target(std::string_view path) {
    if (path.empty()) return false;
    return approval_write_patterns().met_by(pattern_names(spelled_out(path), false, false));
}

bool rules::spelled_path_is_scratch(std::string_view path) {
    const Spelled spelled = spelled_out(path);
    if (starts_with_any(spelled.text, t::scratch_prefixes)) return true;
    if (spelled.text.starts_with("~/") &&
        std::string_view(spelled.text).substr(2).starts_with(t::windows_profile_scratch))
        return true;
    // A Windows path to the temporary folder whose backslashes a POSIX shell took for
    // escapes: the reading of that shell is no reason to ask where the Windows shells' is
    // none. Only a word without any separator left is such a path; "$env:TEMP" followed
    // by a name is one only when the name holds a character that no variable's name holds
    // ("$env:TEMPx.txt", "$env:TEMPsrc-backup", not "$env:TEMPLATES", which the Windows
    // shells read as another variable).
    if (path.find_first_of("/\\") != std::string_view::npos) return false;
    const std::string lower = ascii_lowered(path);
    for (std::string_view spelling : t::temp_spellings) {
        if (!lower.starts_with(spelling) || lower.size() == spelling.size()) continue;
        if (spelling.starts_with('%') ||
            lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", spelling.size()) != std::string::npos)
            return true;
    }
    return lower.size() > 3 && is_letter(lower[0]) && lower.substr(1).starts_with(":users") &&
           lower.contains("appdatalocaltemp");
}

namespace {

// An option whose value is a name searched for at any depth: the index of its value in the
// word ("--glob=x", "-Filter:x"), npos when the value is the next word, or none.
std::optional<std::size_t> name_pattern_value(std::string_view word) {
    if (!word.starts_with('-') && !word.starts_with('/')) return std::nullopt;
    const std::size_t eq = word.find('=');
    const std::string_view option = word.substr(0, eq);
    if (in(t::name_pattern_options, option))
        return eq == std::string_view::npos ? std::string_view::npos : eq + 1;
    const std::string name = parameter_name(word);
    if (name.size() >= 3 &&
        std::any_of(std::begin(t::name_pattern_parameters), std::end(t::name_pattern_parameters),
                    [&](std::string_view p) { return p.starts_with(name); })) {
        const std::size_t colon = word.find(':');
        return colon == std::string_view::npos ? std::string_view::npos : colon + 1;
    }
    return std::nullopt;
}

bool is_recursion_switch(std::string_view word) {
    if (!word.starts_with('-') && !word.starts_with('/')) return false;
    if (in(t::recursion_switches, ascii_lowered(word))) return true;
    if (word.starts_with('-') && !word.starts_with("--") &&
        word.find_first_of("rR") != std::string_view::npos &&
        word.find_first_of(":=") == std::string_view::npos) {
        return true;  // "-r", "-Rn", "-lR"; PowerShell's -Recurse cut short too
    }
    return names_parameter(word, t::recursion_parameter, 3);
}

// The paths a word of a command may spell: the word, a value after "=" (also an option's),
// what follows a ":", each without a leading "@" (curl's file) or "<".
template <class F>
bool for_each_spelling(std::string_view word, F&& test) {
    const auto bare = [](std::string_view s) {
        while (s.starts_with('@') || s.starts_with('<'))
            s.remove_prefix(1);
        return s;
    };
    if (test(bare(word))) return true;
    if (const std::size_t eq = word.find('=');
        eq != std::string_view::npos && test(bare(word.substr(eq + 1))))
        return true;
    // A parameter's value ("-Path:x"), a revision's file ("HEAD:.env"), a host's ("h:.ssh/x").
    if (const std::size_t colon = word.find(':'); colon != std::string_view::npos)
        return test(bare(word.substr(colon + 1)));
    return false;
}

}  // namespace

Reason rules::command_mentions(Words words) {
    const std::size_t program = walk_command_prefixes(words, NameForm::folded).program;
    const std::string name = program < words.size() ? program_name(words[program]) : std::string();
    const bool deep =
        std::any_of(words.begin(), words.end(), [](const std::string& w) { return is_recursion_switch(w); });
    // The folders it names are read whole by a program that does so by itself, or with a
    // switch that is no PowerShell parameter of another name; a deleter reads nothing of
    // what it removes ("rm -rf ~/.aws" deletes data).
    const bool reads_folders =
        (in(t::folder_readers, name) || std::any_of(words.begin(), words.end(), [](const std::string& w) {
             return is_recursion_switch(w) && !in(t::parameters_with_r, parameter_name(w));
         })) &&
        !in(t::delete_programs, name) && !in(t::windows_delete_programs, name);
    Reason found;
    bool pattern_next = false;
    for (const std::string& word : words) {
        const bool anywhere = pattern_next;
        pattern_next = false;
        if (!anywhere) {
            if (const auto value = name_pattern_value(word)) {
                if (*value == std::string_view::npos) {
                    pattern_next = true;
                } else if (Reason r = path_mention(std::string_view(word).substr(*value), true, deep, false)) {
                    if (r == reasons::approval) return r;
                    found = r;
                }
                continue;
            }
        }
        for_each_spelling(word, [&](std::string_view spelling) {
            Reason r = path_mention(spelling, anywhere, deep, reads_folders && !anywhere);
            if (r) found = found == reasons::approval ? found : r;
            return r == reasons::approval;
        });
        if (found == reasons::approval) return found;
    }
    return found;
}

namespace {

// The program of a command's words, after its prefixes, folded.
std::string program_of(Words words) {
    const std::size_t program = walk_command_prefixes(words, NameForm::folded).program;
    return program < words.size() ? program_name(words[program]) : std::string();
}

// The command lists the whole environment: a POSIX lister without an operand, or one of
// PowerShell's item cmdlets given the Env: drive.
bool lists_environment(Words words) {
    // env alone is a prefix program with nothing to run: the walk passes over it.
    std::size_t program = walk_command_prefixes(words, NameForm::folded).program;
    if (program >= words.size()) {
        program = 0;
        while (program < words.size() && is_assignment(words[program]))
            ++program;
    }
    if (program >= words.size()) return false;
    const std::string name = program_name(words[program]);
    const Words args = words.subspan(program + 1);
    if (in(t::whole_environment_listers, name))
        return std::all_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with('-'); });
    if (!in(t::environment_drive_readers, name)) return false;
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return ascii_lowered(a).starts_with(tables::environment_drive);
    });
}

// A filter whose words name a secret's part ("grep -i token", "sls API_KEY").
bool filters_for_secret(Words words) {
    if (!in(t::line_filters, program_of(words))) return false;
    return std::any_of(words.begin() + 1, words.end(), [](const std::string& a) {
        return contains_any(base::to_uppercase(a), tables::secret_name_parts);
    });
}

}  // namespace

Reason rules::split_mentions_secrets(const SplitLine& split, Reason in_text) {
    if (in_text == reasons::approval) return in_text;
    Reason found = in_text;
    for (std::size_t i = 1; i < split.commands.size() && !found; ++i) {
        if (split.commands[i].piped && filters_for_secret(split.commands[i].words) &&
            lists_environment(split.commands[i - 1].words))
            found = reasons::secrets;
    }
    for (const ShellCommand& command : split.commands) {
        const Reason reason = command_mentions(command.words);
        if (reason == reasons::approval) return reason;
        if (reason) found = reason;
    }
    return found;
}

}  // namespace qv::agents
