// The compiled tables of path patterns against a plain reading of the same rules: seeded
// random paths, made of the tables' own names cut, changed and given wildcards, meet a
// table exactly when a plain search through every pattern says so; and a set of texts
// finds exactly what a search for each text finds. A failure names its seed;
// QV_PATH_PATTERNS_SEED=<n> runs seed n besides the fixed ones.

#include "../src/path_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using qv::agents::rules::PathNames;
using qv::agents::rules::PathPatterns;
using qv::agents::rules::TextSet;

namespace plain_paths {

char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool wild(std::string_view name) {
    return name.find_first_of("*?[") != std::string_view::npos;
}

// A name written out fits a pattern: "*" any run, "?" any character, "[...]" a set when a
// "]" stands two or more places after its "[" (a "]" first is a member), "!" or "^" first
// negate it, a range takes its letters in both cases.
bool fits_place(std::string_view pattern, std::size_t at, char c, std::size_t& length) {
    length = 1;
    if (pattern[at] == '?') return true;
    const std::size_t close = pattern[at] == '[' ? pattern.find(']', at + 2) : std::string_view::npos;
    if (close == std::string_view::npos) return pattern[at] == c;
    length = close - at + 1;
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
        hit = hit || (c >= lo && c <= hi) || (c >= to_lower(lo) && c <= to_lower(hi));
    }
    return hit != negated;
}

bool glob(std::string_view pattern, std::string_view name, std::size_t p, std::size_t n,
          std::map<std::pair<std::size_t, std::size_t>, bool>& known) {
    if (p == pattern.size()) return n == name.size();
    if (const auto it = known.find({p, n}); it != known.end()) return it->second;
    bool result = false;
    if (pattern[p] == '*') {
        result = glob(pattern, name, p + 1, n, known) || (n < name.size() && glob(pattern, name, p, n + 1, known));
    } else if (std::size_t length = 1; n < name.size() && fits_place(pattern, p, name[n], length)) {
        result = glob(pattern, name, p + length, n + 1, known);
    }
    known[{p, n}] = result;
    return result;
}

bool glob(std::string_view pattern, std::string_view name) {
    std::map<std::pair<std::size_t, std::size_t>, bool> known;
    return glob(pattern, name, 0, 0, known);
}

// A name with wildcards compared with another: runs, and sets of characters in lower case
// ("[" a set when a "]" stands two places after it; after "!", the set ends at the next
// "]" after the first member, or is empty when there is none).
struct Place {
    bool run = false;
    std::bitset<256> members;
};

std::bitset<256> set_members(std::string_view inside) {
    std::bitset<256> members;
    std::size_t j = 0;
    while (j < inside.size()) {
        const bool range = j + 2 < inside.size() && inside[j + 1] == '-';
        const unsigned lo = static_cast<unsigned char>(inside[j]);
        const unsigned hi = static_cast<unsigned char>(range ? inside[j + 2] : inside[j]);
        for (unsigned v = lo; v <= hi; ++v)
            members.set(static_cast<unsigned char>(to_lower(static_cast<char>(v))));
        j += range ? 3 : 1;
    }
    return members;
}

std::vector<Place> places(std::string_view name) {
    std::vector<Place> out;
    std::size_t i = 0;
    while (i < name.size()) {
        Place place;
        std::size_t next = i + 1;
        const bool is_set = name[i] == '[' && name.find(']', i + 2) != std::string_view::npos;
        if (name[i] == '*') {
            place.run = true;
        } else if (name[i] == '?') {
            place.members.set();
        } else if (is_set) {
            const bool negated = name[i + 1] == '!' || name[i + 1] == '^';
            const std::size_t first = negated ? i + 2 : i + 1;
            const std::size_t found = name.find(']', first + 1);
            const std::size_t close = found == std::string_view::npos ? first : found;
            place.members = set_members(name.substr(first, close - first));
            if (negated) place.members.flip();
            next = close + 1;
        } else {
            place.members.set(static_cast<unsigned char>(name[i]));
        }
        if (!place.run || out.empty() || !out.back().run) out.push_back(place);
        i = next;
    }
    return out;
}

// The characters that are neither wildcards nor dots, a set and all after an unclosed
// "[" not counted.
unsigned letters(std::string_view name) {
    unsigned n = 0;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == '[') {
            const std::size_t close = name.find(']', i);
            if (close == std::string_view::npos) break;
            i = close + 1;
            continue;
        }
        n += std::string_view("*?.").find(name[i]) == std::string_view::npos ? 1 : 0;
        ++i;
    }
    return n;
}

// 0: no name fits both; 1: some does; 3: some does with as many characters given by both
// as the second name has letters, up to two, dots not counted.
unsigned meet(std::string_view a, std::string_view b) {
    const unsigned needed = std::min(2u, letters(b));
    if (!wild(a) && !wild(b)) return a != b ? 0 : needed > 0 ? 3 : 1;
    if (!wild(a)) return glob(b, a) ? 3 : 0;
    if (!wild(b)) return !glob(a, b) ? 0 : letters(a) >= needed ? 3 : 1;
    const std::vector<Place> x = places(a);
    const std::vector<Place> y = places(b);
    // Every state (place of a, place of b, characters shared up to two) that can be reached.
    std::set<std::tuple<std::size_t, std::size_t, unsigned>> seen;
    std::vector<std::tuple<std::size_t, std::size_t, unsigned>> todo{{0, 0, 0}};
    unsigned best = 0;
    bool fits = false;
    while (!todo.empty()) {
        const auto state = todo.back();
        todo.pop_back();
        if (!seen.insert(state).second) continue;
        const auto [i, j, shared] = state;
        if (i == x.size() && j == y.size()) {
            fits = true;
            best = std::max(best, shared);
        }
        if (i < x.size() && x[i].run) {
            todo.emplace_back(i + 1, j, shared);
            if (j < y.size()) todo.emplace_back(i, j + 1, shared);
        }
        if (j < y.size() && y[j].run) {
            todo.emplace_back(i, j + 1, shared);
            if (i < x.size()) todo.emplace_back(i + 1, j, shared);
        }
        if (i < x.size() && j < y.size() && !x[i].run && !y[j].run) {
            const std::bitset<256> both = x[i].members & y[j].members;
            if (both.none()) continue;
            const bool one_each = x[i].members.count() == 1 && y[j].members.count() == 1 && !both.test('.');
            todo.emplace_back(i + 1, j + 1, std::min(2u, shared + (one_each ? 1 : 0)));
        }
    }
    if (!fits) return 0;
    return best >= needed ? 3 : 1;
}

std::vector<std::string_view> names_of(std::string_view path) {
    std::vector<std::string_view> names;
    qv::agents::rules::add_path_names(path, names);
    return names;
}

// The path can stand for the pattern's file or something below it: each name of the
// pattern is met by a name of the path, "**" in either stands for any names of the other
// (in the path, not for the pattern's last name unless it ends the path), and one name at
// least is met with characters of both. With `folder`, also for a folder that holds the
// file: the whole path meets the pattern's names up to one that is neither "**", "~" nor
// the root.
using Meetings = std::map<std::pair<std::string_view, std::string_view>, unsigned>;

bool path_meets(const std::vector<std::string_view>& path, const std::vector<std::string_view>& pattern,
                bool folder, Meetings& known) {
    const std::size_t n = path.size();
    const std::size_t m = pattern.size();
    std::vector<char> seen((n + 1) * (m + 1) * 2, 0);
    std::vector<std::tuple<std::size_t, std::size_t, bool>> todo{{0, 0, false}};
    while (!todo.empty()) {
        const auto [g, f, shared] = todo.back();
        todo.pop_back();
        char& was = seen[(g * (m + 1) + f) * 2 + (shared ? 1 : 0)];
        if (was) continue;
        was = 1;
        if (f == m) {
            if (shared) return true;
            continue;
        }
        if (folder && g == n && f > 0 && shared && pattern[f - 1] != "**" && pattern[f - 1] != "~" &&
            !pattern[f - 1].empty())
            return true;
        if (pattern[f] == "**") {
            todo.emplace_back(g, f + 1, shared);
            if (g < n) todo.emplace_back(g + 1, f, shared);
        } else if (g < n && path[g] == "**") {
            todo.emplace_back(g + 1, f, shared);
            if (f + 1 != m || g + 1 == n) todo.emplace_back(g, f + 1, shared);
        } else if (g < n) {
            const auto [it, added] = known.try_emplace({path[g], pattern[f]}, 0);
            if (added) it->second = meet(path[g], pattern[f]);
            if (it->second != 0) todo.emplace_back(g + 1, f + 1, shared || it->second == 3);
        }
    }
    return false;
}

using Patterns = std::vector<std::vector<std::string_view>>;

Patterns patterns_of(const PathPatterns& table) {
    Patterns out;
    for (const std::string& text : table.texts())
        out.push_back(names_of(text));
    return out;
}

bool table_met(const Patterns& patterns, const std::vector<std::string_view>& path, bool folder = false) {
    Meetings known;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::vector<std::string_view>& pattern) { return path_meets(path, pattern, folder, known); });
}

// ---- Random paths ------------------------------------------------------------------------

// The names of a table's patterns but "**".
std::vector<std::string> names_in(const PathPatterns& table) {
    std::set<std::string> names;
    for (const std::string& text : table.texts()) {
        for (std::string_view name : names_of(text))
            if (name != "**") names.emplace(name);
    }
    return {names.begin(), names.end()};
}

constexpr std::string_view odd_pieces[] = {"*",  "?",    "**",  "[a-z]", "[!x]",  "[^]",  "[!]", "[",   "]",
                                           "[]]", "[!]x]", "[a-", "[.]",   "[a-**]", "*.*",  ".*",  "?*",  "[*]"};

std::string changed(std::string name, std::mt19937_64& random) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const int changes = static_cast<int>(pick(4));
    for (int k = 0; k < changes; ++k) {
        const std::size_t at = pick(name.size() + 1);
        switch (pick(6)) {
            case 0:
                name.insert(at, odd_pieces[pick(std::size(odd_pieces))]);
                break;
            case 1:  // a part cut to a run
                name.replace(at, 1 + pick(5), "*");
                break;
            case 2:
                if (at < name.size()) name[at] = '?';
                break;
            case 3:
                if (at < name.size()) name.replace(at, 1, "[" + std::string(1, name[at]) + "x]");
                break;
            case 4:
                name.resize(at);
                name += '*';
                break;
            default:
                name.insert(at, 1, "aeks.-_"[pick(7)]);
                break;
        }
    }
    return name;
}

// A name written out that the name may stand for, often: runs as a few characters, other
// wildcards as a character they may take.
std::string written_out(std::string_view name, std::mt19937_64& random) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '*') {
            for (std::size_t k = random() % 3; k > 0; --k)
                out += "ar0."[random() % 4];
        } else if (name[i] == '?') {
            out += 'e';
        } else if (name[i] == '[') {
            const std::size_t close = name.find(']', i + 2);
            if (close == std::string_view::npos) continue;
            out += name[i + 1] == '!' || name[i + 1] == '^' ? 'z' : name[i + 1];
            i = close;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::vector<std::string> random_path(const std::vector<std::string>& table_names, std::mt19937_64& random) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<std::string> path;
    constexpr std::string_view starts[] = {"", "\x01", "**", "~", "c:", "//"};
    if (pick(3) != 0) path.emplace_back(starts[pick(std::size(starts))]);
    const std::size_t count = 1 + pick(5);
    for (std::size_t i = 0; i < count; ++i) {
        switch (pick(8)) {
            case 0:
                path.emplace_back("**");
                break;
            case 1: {
                std::string name;
                for (std::size_t k = 1 + pick(6); k > 0; --k)
                    name += "aeksy.-_*?[]!^"[pick(14)];
                path.push_back(name);
                break;
            }
            case 2:
                path.push_back(table_names[pick(table_names.size())]);
                break;
            case 3:
                path.push_back(written_out(table_names[pick(table_names.size())], random));
                break;
            default:
                path.push_back(changed(table_names[pick(table_names.size())], random));
                break;
        }
    }
    return path;
}

std::string shown(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& name : path) {
        out += '[';
        for (char c : name)
            out += c == '\x01' ? std::string("\\x01") : std::string(1, c);
        out += ']';
    }
    return out;
}

// The seed QV_PATH_PATTERNS_SEED gives, then 1 to 16.
std::vector<std::uint64_t> seeds() {
    std::vector<std::uint64_t> out;
    const char* given = std::getenv("QV_PATH_PATTERNS_SEED");
    const std::string_view text = given ? given : "";
    std::uint64_t seed = 0;
    if (!text.empty()) {
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (error != std::errc{} || stop != text.data() + text.size())
            ADD_FAILURE() << "QV_PATH_PATTERNS_SEED=" << text << " is not a seed (a whole number)";
        else
            out.push_back(seed);
    }
    for (seed = 1; seed <= 16; ++seed)
        if (std::find(out.begin(), out.end(), seed) == out.end()) out.push_back(seed);
    return out;
}

}  // namespace plain_paths

TEST(PathPatterns, RandomPathsMeetEachTableAsThePlainSearchSays) {
    // Beside the program's tables, one with the shapes they do not have yet: names that end
    // in a run or a set, several runs, a "**" at the end, sets at the start.
    const PathPatterns shapes({"**/cred*", "**/[ab]x", "**/.s?h/**", "~/*.key", "/etc/**/p[!q]*", "**/a*b*c",
                               "**/x/**/y", "**/[.]env", "?:/w*", "**/q", "**/*[0-9]"});
    const struct {
        const char* name;
        const PathPatterns& table;
    } tables[] = {{"secrets", qv::agents::rules::secret_path_patterns()},
                  {"approval", qv::agents::rules::approval_path_patterns()},
                  {"approval writes", qv::agents::rules::approval_write_path_patterns()},
                  {"protected", qv::agents::rules::protected_path_patterns()},
                  {"shapes", shapes}};
    for (const auto& table : tables) {
        const std::vector<std::string> table_names = plain_paths::names_in(table.table);
        const plain_paths::Patterns patterns = plain_paths::patterns_of(table.table);
        for (std::uint64_t seed : plain_paths::seeds()) {
            std::mt19937_64 random(seed);
            constexpr int paths = 120;
            int met = 0;
            for (int i = 0; i < paths; ++i) {
                const std::vector<std::string> path = plain_paths::random_path(table_names, random);
                const std::vector<std::string_view> names(path.begin(), path.end());
                const bool expected = plain_paths::table_met(patterns, names);
                const bool expected_folder = plain_paths::table_met(patterns, names, true);
                met += expected ? 1 : 0;
                if (table.table.met_by(PathNames(names)) != expected ||
                    table.table.met_by_folder(PathNames(names)) != expected_folder) {
                    ADD_FAILURE() << "seed " << seed << " (QV_PATH_PATTERNS_SEED=" << seed << "), the " << table.name
                                  << " table, path " << i << " " << plain_paths::shown(path) << ": met is " << expected
                                  << ", as a folder " << expected_folder;
                    break;
                }
            }
            // The paths reach both answers.
            EXPECT_GT(met, 0) << "seed " << seed << ", the " << table.name << " table";
            EXPECT_LT(met, paths) << "seed " << seed << ", the " << table.name << " table";
        }
    }
}

TEST(PathPatterns, LongNamesWithWildcardsMeetAsThePlainSearchSays) {
    // Runs, sets and single places repeated, alone and around a table's name.
    const std::vector<std::vector<std::string_view>> paths = {
        {"\x01", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*"},
        {"~", ".a*s", "c*r*e*d*e*n*t*i*a*l*s"},
        {"~", "[.][a][w][s]", "????????????"},
        {"**", "[!]*[!]*[!]*.ppk"},
        {"", "proc", "*", "*", "*", "*", "*", "environ"},
        {"\x01", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["},
        {"**", "*", "**", "*", "**", "id_*"},
        {"~", "**", "**", "**", "**", "*.keychain*"},
    };
    const PathPatterns& secrets = qv::agents::rules::secret_path_patterns();
    for (const auto& path : paths) {
        EXPECT_EQ(secrets.met_by(PathNames(path)), plain_paths::table_met(plain_paths::patterns_of(secrets), path))
            << plain_paths::shown(std::vector<std::string>(path.begin(), path.end()));
    }
}

TEST(PathPatterns, TextSetsFindWhatASearchForEachTextFinds) {
    for (std::uint64_t seed : plain_paths::seeds()) {
        std::mt19937_64 random(seed);
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        const auto text_of = [&](std::size_t longest) {
            std::string text;
            for (std::size_t k = pick(longest + 1); k > 0; --k)
                text += "ab/.-x"[pick(6)];
            return text;
        };
        std::vector<std::string> texts;
        for (std::size_t k = pick(12); k > 0; --k)
            texts.push_back(text_of(4));
        const TextSet set(std::vector<std::string_view>(texts.begin(), texts.end()));
        for (int i = 0; i < 200; ++i) {
            const std::string text = text_of(12);
            const bool expected = std::any_of(texts.begin(), texts.end(),
                                              [&](const std::string& t) { return text.find(t) != std::string::npos; });
            if (set.found_in(text) != expected) {
                ADD_FAILURE() << "seed " << seed << " (QV_PATH_PATTERNS_SEED=" << seed << "), text \"" << text
                              << "\": found is " << expected;
                break;
            }
        }
    }
}

// A path asked about again is answered as it was, for each question of its own: how far it
// reaches a file looking no further than "possible" is no answer to how far it reaches one;
// and a table answers for itself, also one made where a freed one stood.
TEST(PathPatterns, EachQuestionOfAPathKeepsItsOwnAnswer) {
    using Reach = PathPatterns::Reach;
    const PathPatterns table({"**/.env", "**/.aws/credentials"});
    const std::vector<std::string_view> path = {"~", ".*", "cr*"};
    const std::vector<std::string_view> folder = {"~", ".aw*"};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(table.reach(PathNames(path), false, Reach::possible), Reach::possible) << round;
        EXPECT_EQ(table.reach(PathNames(path), false, Reach::plain), Reach::plain) << round;
        EXPECT_FALSE(table.met_by(PathNames(folder))) << round;
        EXPECT_TRUE(table.met_by_folder(PathNames(folder))) << round;
    }
    const std::vector<std::string_view> shadow = {"", "e*", "sh*"};
    for (int round = 0; round < 8; ++round) {
        {
            const PathPatterns etc({"/etc/shadow"});
            EXPECT_EQ(etc.reach(PathNames(shadow)), Reach::plain) << round;
            EXPECT_TRUE(etc.met_by(PathNames(shadow))) << round;
        }
        const PathPatterns aws({"**/.aws/credentials"});
        EXPECT_EQ(aws.reach(PathNames(shadow)), Reach::none) << round;
        EXPECT_FALSE(aws.met_by(PathNames(shadow))) << round;
    }
}
