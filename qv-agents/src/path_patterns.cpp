// Path patterns compiled once, matched against a path's names in time that grows with the
// path: names are read into places once, each distinct name of the path is compared once
// with each distinct name of a table, and only the patterns that a name of the path meets
// with characters of both are walked through.

#include "path_patterns.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <bitset>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace qv::agents::rules {

namespace {

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ---- Names with wildcards ------------------------------------------------------------------

// One place of a name pattern: any run of characters, one given character, or one
// character of a set.
struct Place {
    enum Kind : unsigned char { star, one, set };
    Kind kind = one;
    unsigned char c = 0;      // one: the character
    std::uint32_t index = 0;  // set: its index in the name's sets
};

// A name pattern read into places.
struct NamePattern {
    std::vector<Place> places;
    std::vector<std::bitset<256>> sets;
    std::size_t least = 0;  // characters that a name fitting it has at least
    bool has_star = false;
    std::size_t runs = 0;        // places that are runs
    std::size_t first_run = 0;   // the first of them

    void add_star() {
        has_star = true;
        if (!places.empty() && places.back().kind == Place::star) return;
        if (runs++ == 0) first_run = places.size();
        places.push_back({Place::star, 0, 0});
    }
    void add_set(const std::bitset<256>& members) {
        ++least;
        if (members.count() == 1) {
            for (unsigned v = 0; v < 256; ++v) {
                if (members.test(v)) places.push_back({Place::one, static_cast<unsigned char>(v), 0});
            }
            return;
        }
        places.push_back({Place::set, 0, static_cast<std::uint32_t>(sets.size())});
        sets.push_back(members);
    }
    void add_one(char c) {
        ++least;
        places.push_back({Place::one, static_cast<unsigned char>(c), 0});
    }

    bool fits(const Place& p, char c) const {
        const auto u = static_cast<unsigned char>(c);
        return p.kind == Place::one ? p.c == u : sets[p.index].test(u);
    }
    // The length of a name alone can rule it out.
    bool may_fit_length(std::size_t length) const { return has_star ? length >= least : length == least; }

    // Whether a name written out fits: one run of any characters is tried at a time, at
    // the last "*" met, so each character of the name is passed at most once per place.
    bool matches(std::string_view name) const {
        if (!may_fit_length(name.size())) return false;
        // The places after the last run stand for the name's last characters, and with one
        // run at most, the places before it for its first.
        for (std::size_t p = places.size(), n = name.size(); p > 0 && places[p - 1].kind != Place::star; --p, --n) {
            if (!fits(places[p - 1], name[n - 1])) return false;
        }
        if (runs == 0) return true;
        if (runs == 1) {
            for (std::size_t p = 0; p < first_run; ++p) {
                if (!fits(places[p], name[p])) return false;
            }
            return true;
        }
        std::size_t p = 0;
        std::size_t n = 0;
        std::size_t run = places.size();
        std::size_t resume = 0;
        while (n < name.size()) {
            if (p < places.size() && places[p].kind == Place::star) {
                run = p++;
                resume = n;
                continue;
            }
            if (p < places.size() && fits(places[p], name[n])) {
                ++p;
                ++n;
                continue;
            }
            if (run == places.size()) return false;
            p = run + 1;
            n = ++resume;
        }
        while (p < places.size() && places[p].kind == Place::star)
            ++p;
        return p == places.size();
    }
};

// For each position, the first "]" at it or after it (the text's length for none); none
// for a text without "[".
std::vector<std::size_t> closes_of(std::string_view text) {
    if (text.find('[') == std::string_view::npos) return {};
    std::vector<std::size_t> closes(text.size() + 1, text.size());
    for (std::size_t i = text.size(); i-- > 0;)
        closes[i] = text[i] == ']' ? i : closes[i + 1];
    return closes;
}

// Each range of a set written between `from` and `to` ("a-z", or one character).
template <class Add>
void each_range(std::string_view text, std::size_t from, std::size_t to, Add&& add) {
    for (std::size_t j = from; j < to; ++j) {
        const char lo = text[j];
        char hi = lo;
        if (j + 2 < to && text[j + 1] == '-') {
            hi = text[j + 2];
            j += 2;
        }
        add(lo, hi);
    }
}

// A name as the shells' wildcards read it when a name written out is tested against it:
// "[...]" is a set when a "]" follows its first member, and a range takes each letter in
// both cases.
NamePattern read_as_glob(std::string_view text) {
    NamePattern out;
    out.places.reserve(text.size());
    const std::vector<std::size_t> closes = closes_of(text);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char want = text[at];
        if (want == '*') {
            out.add_star();
            continue;
        }
        if (want == '?') {
            out.add_set(std::bitset<256>().set());
            continue;
        }
        const std::size_t close = want == '[' && at + 2 <= text.size() ? closes[at + 2] : text.size();
        if (close == text.size()) {
            out.add_one(want);
            continue;
        }
        std::size_t k = at + 1;
        const bool negated = text[k] == '!' || text[k] == '^';
        if (negated) ++k;
        std::bitset<256> members;
        const auto add_range = [&](int lo, int hi) {
            for (int c = lo; c <= hi; ++c)
                members.set(static_cast<unsigned char>(static_cast<char>(c)));
        };
        each_range(text, k, close, [&](char lo, char hi) {
            add_range(lo, hi);
            add_range(lowered(lo), lowered(hi));
        });
        if (negated) members.flip();
        out.add_set(members);
        at = close;
    }
    return out;
}

// A name as it is compared with another name with wildcards: "[...]" is a set when a "]"
// follows its first character, and ends at the first "]" after its first member (after
// "!" or "^", which negate it); members in lower case.
NamePattern read_as_places(std::string_view text) {
    NamePattern out;
    out.places.reserve(text.size());
    const std::vector<std::size_t> closes = closes_of(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '*') {
            out.add_star();
        } else if (c == '?') {
            out.add_set(std::bitset<256>().set());
        } else if (c == '[' && i + 2 <= text.size() && closes[i + 2] != text.size()) {
            std::size_t k = i + 1;
            const bool negated = text[k] == '!' || text[k] == '^';
            if (negated) ++k;
            // A "]" just after "!" is in the set; with no "]" after it, "[!]" is a set of
            // nothing, negated: any character, as a name written out is tested.
            std::size_t close = k + 1 <= text.size() ? closes[k + 1] : text.size();
            if (close == text.size()) close = k;
            std::bitset<256> members;
            each_range(text, k, close, [&](char lo, char hi) {
                for (unsigned v = static_cast<unsigned char>(lo); v <= static_cast<unsigned char>(hi); ++v)
                    members.set(v >= 'A' && v <= 'Z' ? v - 'A' + 'a' : v);
            });
            if (negated) members.flip();
            out.add_set(members);
            i = close;
        } else {
            out.add_one(c);
        }
    }
    return out;
}

// The characters of a name that are neither wildcards nor dots.
unsigned count_letters(std::string_view name) {
    unsigned n = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '[')
            i = std::min(name.find(']', i), name.size());
        else if (name[i] != '*' && name[i] != '?' && name[i] != '.')
            ++n;
    }
    return n;
}

// Whether some name fits both patterns (1), and whether it does with as many characters
// given by both as `needed`, dots not counted (3): "cred*" and "credentials" share "cred",
// "*.json" and "secrets.json" share "json"; "test*" and "*.ppk", "a.*b" and
// "*.keychain-db", "*.*" and "secrets.json" share too little, and such a name does not name
// that file of its own.
unsigned char meeting_counts(const NamePattern& a, const NamePattern& b);

unsigned patterns_meet(const NamePattern& a, const NamePattern& b, unsigned needed) {
    const unsigned char end = meeting_counts(a, b);
    if (end == 0) return 0;
    return (end >> needed) != 0 ? 3 : 1;
}

// The counts of characters given by both, dots not counted, with which some name fits both
// patterns: bit 1 for none, 2 for one, 4 for two or more; 0 when no name fits both.
unsigned char meeting_counts(const NamePattern& a, const NamePattern& b) {
    const std::vector<Place>& x = a.places;
    const std::vector<Place>& y = b.places;
    // A name that fits both is as long as each asks, and its first and last characters
    // fit the first and last places of each that do not begin or end in a run.
    if ((!a.has_star && a.least < b.least) || (!b.has_star && b.least < a.least)) return 0;
    const auto may_share = [&](const Place& p, const Place& q) {
        if (p.kind == Place::star || q.kind == Place::star) return true;
        if (p.kind == Place::one) return q.kind == Place::one ? p.c == q.c : b.sets[q.index].test(p.c);
        return q.kind == Place::one ? a.sets[p.index].test(q.c) : (a.sets[p.index] & b.sets[q.index]).any();
    };
    if (!x.empty() && !y.empty() && (!may_share(x.front(), y.front()) || !may_share(x.back(), y.back())))
        return 0;
    const std::size_t w = y.size() + 1;
    // Each cell: the counts of shared characters (bit 1: none, 2: one, 4: two or more) with
    // which it is reached; a row at a time.
    constexpr std::size_t short_rows = 64;
    std::array<unsigned char, 2 * short_rows> cells{};
    std::vector<unsigned char> long_cells(w > short_rows ? 2 * w : 0, 0);
    unsigned char* row = w > short_rows ? long_cells.data() : cells.data();
    unsigned char* next = row + w;
    row[0] = 1;
    for (std::size_t i = 0; i <= x.size(); ++i) {
        std::fill(next, next + w, 0);
        for (std::size_t j = 0; j <= y.size(); ++j) {
            const unsigned char here = row[j];
            if (here == 0) continue;
            const bool xs = i < x.size() && x[i].kind == Place::star;
            const bool ys = j < y.size() && y[j].kind == Place::star;
            if (xs) next[j] |= here;
            if (ys) row[j + 1] |= here;
            if (xs && j < y.size()) row[j + 1] |= here;  // a's run takes b's place
            if (ys && i < x.size()) next[j] |= here;
            if (i == x.size() || j == y.size() || xs || ys) continue;
            const Place& p = x[i];
            const Place& q = y[j];
            bool shared = false;
            if (p.kind == Place::one && q.kind == Place::one) {
                if (p.c != q.c) continue;
                shared = p.c != '.';
            } else if (p.kind == Place::one) {
                if (!b.sets[q.index].test(p.c)) continue;
            } else if (q.kind == Place::one) {
                if (!a.sets[p.index].test(q.c)) continue;
            } else if ((a.sets[p.index] & b.sets[q.index]).none()) {
                continue;
            }
            next[j + 1] |= shared ? static_cast<unsigned char>((here << 1 | (here & 4)) & 7) : here;
        }
        if (i < x.size()) std::swap(row, next);
    }
    return row[y.size()];
}

// A name of the patterns, other than "**".
struct Atom {
    std::string_view text;
    bool wild = false;
    unsigned needed = 0;  // shared characters a name with wildcards must give, up to two
    NamePattern glob;     // wild: as a name written out is tested
    NamePattern places;   // wild: as a name with wildcards is compared
};

// ---- How far a path with wildcards reaches ---------------------------------------------------

// A name that anchors a path: the root, a share, the home, a drive. It gives no character
// of the file's own name.
bool is_anchor(std::string_view name) {
    return name.empty() || name == "~" || name == "//" || (name.size() == 2 && name[1] == ':');
}

// The counts of `a` and of `b` added up, each as bits for none, one, two or more.
unsigned char added_counts(unsigned char a, unsigned char b) {
    if (b == 1) return a;
    unsigned char out = 0;
    for (unsigned i = 0; i < 3; ++i) {
        for (unsigned j = 0; j < 3 && (a >> i & 1); ++j) {
            if (b >> j & 1) out |= static_cast<unsigned char>(1u << std::min(2u, i + j));
        }
    }
    return out;
}

constexpr std::uint32_t deep = UINT32_MAX;  // "**" in a pattern, or in a path

constexpr unsigned char unknown_cell = 0xff;

// What each name of a path gives against each atom, worked out when first asked, and what
// all of its names give together (their values joined, up to `full`).
template <class Work>
class NameCells {
  public:
    NameCells(std::size_t names, std::size_t atoms, Work work, unsigned char full)
        : atoms_(atoms), names_(names), work_(std::move(work)), full_(full), cells_(names * atoms, unknown_cell),
          joined_(atoms, unknown_cell) {}

    unsigned char operator()(std::uint32_t name, std::uint32_t atom) {
        unsigned char& cell = cells_[name * atoms_ + atom];
        if (cell == unknown_cell) cell = work_(name, atom);
        return cell;
    }
    unsigned char joined(std::uint32_t atom) {
        unsigned char& cell = joined_[atom];
        if (cell != unknown_cell) return cell;
        unsigned char all = 0;
        for (std::uint32_t name = 0; name < names_ && (all & full_) != full_; ++name)
            all |= (*this)(name, atom);
        return cell = all;
    }
    // The row of a name, to be filled at once.
    std::span<unsigned char> row(std::size_t name) { return {cells_.data() + name * atoms_, atoms_}; }

  private:
    std::size_t atoms_;
    std::size_t names_;
    Work work_;
    unsigned char full_;
    std::vector<unsigned char> cells_;
    std::vector<unsigned char> joined_;
};

// A name of a path, read once for the table.
struct PathName {
    std::string_view text;
    bool wild = false;
    unsigned letters = 0;
    NamePattern glob;
    NamePattern places;
};

}  // namespace

bool has_wildcard(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '*' || c == '?' || c == '['; });
}

void add_path_names(std::string_view path, std::vector<std::string_view>& names) {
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
}

struct PathPatterns::Table {
    // Which table this is, among all made while the program runs: the answers kept for a
    // path name it, and a table made later at a freed one's address is another.
    std::uint64_t id = 0;
    std::vector<std::string> texts;
    std::vector<Atom> atoms;
    std::vector<std::vector<std::uint32_t>> patterns;       // atoms, or `deep`
    std::vector<std::vector<std::uint32_t>> patterns_with;  // by atom

    // The atoms written out: by text, and the first characters of those of each length.
    std::unordered_map<std::string_view, std::uint32_t> written_out;
    std::vector<std::bitset<256>> written_starts;
    // The same by their first and last characters, for a name with wildcards that must
    // begin or end so.
    std::vector<std::uint32_t> written;
    std::array<std::vector<std::uint32_t>, 256> written_by_first;
    std::array<std::vector<std::uint32_t>, 256> written_by_last;
    // The atoms with wildcards: by the one character they end in, and those that end in a
    // run or a set.
    std::vector<std::uint32_t> wild;
    std::array<std::vector<std::uint32_t>, 256> wild_by_last;
    std::vector<std::uint32_t> wild_ending_open;

    std::uint32_t atom_of(std::string_view name) {
        if (name == any_folders) return deep;
        for (std::uint32_t i = 0; i < atoms.size(); ++i) {
            if (atoms[i].text == name) return i;
        }
        Atom atom;
        atom.text = name;
        atom.wild = has_wildcard(name);
        atom.needed = std::min(2u, count_letters(name));
        const auto index = static_cast<std::uint32_t>(atoms.size());
        if (atom.wild) {
            atom.glob = read_as_glob(name);
            atom.places = read_as_places(name);
            wild.push_back(index);
            const Place& last = atom.glob.places.back();
            (last.kind == Place::one ? wild_by_last[last.c] : wild_ending_open).push_back(index);
        } else {
            written_out.emplace(name, index);
            if (written_starts.size() <= name.size()) written_starts.resize(name.size() + 1);
            written_starts[name.size()].set(first_of(name));
            written.push_back(index);
            if (!name.empty()) {
                written_by_first[first_of(name)].push_back(index);
                written_by_last[static_cast<unsigned char>(name.back())].push_back(index);
            }
        }
        atoms.push_back(std::move(atom));
        patterns_with.emplace_back();
        return index;
    }

    static unsigned char first_of(std::string_view name) {
        return name.empty() ? 0 : static_cast<unsigned char>(name.front());
    }

    // The atom written out as the name, if any.
    const std::uint32_t* written_as(std::string_view name) const {
        if (name.size() >= written_starts.size() || !written_starts[name.size()].test(first_of(name)))
            return nullptr;
        const auto it = written_out.find(name);
        return it == written_out.end() ? nullptr : &it->second;
    }

    // Calls `f` with each atom with wildcards that a name written out may fit.
    template <class F>
    bool any_wild_for(std::string_view name, F&& f) const {
        const std::vector<std::uint32_t>& ending = name.empty() ? wild : wild_by_last[static_cast<unsigned char>(name.back())];
        return std::any_of(ending.begin(), ending.end(), f) ||
               (!name.empty() && std::any_of(wild_ending_open.begin(), wild_ending_open.end(), f));
    }

    // The atoms written out that a name with wildcards may stand for.
    const std::vector<std::uint32_t>& written_for(const NamePattern& glob) const {
        if (glob.places.empty()) return written;
        if (glob.places.back().kind == Place::one) return written_by_last[glob.places.back().c];
        if (glob.places.front().kind == Place::one) return written_by_first[glob.places.front().c];
        return written;
    }

    // Whether the pattern may be met by a path whose names meet the atoms as `met` says
    // (0, 1 or 3 for each atom): each of its names is met, or passed by a "**" of the path.
    template <class Met>
    bool possible(const std::vector<std::uint32_t>& pattern, Met&& met, bool path_deep, bool ends_deep) const {
        for (std::size_t f = 0; f < pattern.size(); ++f) {
            if (pattern[f] == deep || met(pattern[f]) != 0) continue;
            if (!path_deep || (f + 1 == pattern.size() && !ends_deep)) return false;
        }
        return true;
    }

    // For a path written out (no wildcards but "**"), whether it may meet a pattern: the
    // atoms its names meet are gathered without allocating, and the patterns with one of
    // them met with characters of both are looked at. True too when the atoms met are too
    // many to tell.
    bool written_may_meet(std::span<const std::string_view> path, bool folder) const {
        constexpr std::size_t most = 16;
        std::array<std::uint32_t, most> hit{};
        std::array<unsigned char, most> how{};
        std::size_t count = 0;
        const auto add = [&](std::uint32_t atom, unsigned char meet) {
            for (std::size_t i = 0; i < count; ++i) {
                if (hit[i] == atom) {
                    how[i] |= meet;
                    return true;
                }
            }
            if (count == most) return false;
            hit[count] = atom;
            how[count++] = meet;
            return true;
        };
        bool path_deep = false;
        for (std::string_view name : path) {
            if (name == any_folders) {
                path_deep = true;
                continue;
            }
            if (const std::uint32_t* atom = written_as(name); atom && !add(*atom, atoms[*atom].needed > 0 ? 3 : 1))
                return true;
            if (any_wild_for(name, [&](std::uint32_t i) { return atoms[i].glob.matches(name) && !add(i, 3); }))
                return true;
        }
        const auto met = [&](std::uint32_t atom) -> unsigned char {
            for (std::size_t i = 0; i < count; ++i) {
                if (hit[i] == atom) return how[i];
            }
            return 0;
        };
        const bool ends_deep = path.back() == any_folders;
        for (std::size_t i = 0; i < count; ++i) {
            if (how[i] != 3) continue;
            if (folder) return true;
            for (std::uint32_t k : patterns_with[hit[i]]) {
                if (possible(patterns[k], met, path_deep, ends_deep)) return true;
            }
        }
        return false;
    }

    // How a name of a path meets an atom: 0, 1 or 3 (see patterns_meet).
    unsigned char meet(const PathName& name, std::uint32_t i) const {
        const Atom& atom = atoms[i];
        if (!name.wild) {
            if (!atom.wild) return name.text != atom.text ? 0 : atom.needed > 0 ? 3 : 1;
            return atom.glob.matches(name.text) ? 3 : 0;
        }
        if (atom.wild) return static_cast<unsigned char>(patterns_meet(name.places, atom.places, atom.needed));
        return !name.glob.matches(atom.text) ? 0 : name.letters >= atom.needed ? 3 : 1;
    }

    // The atoms that a name meets with characters of both, added to `shared`, and how it
    // meets them, in its row of `unknown` cells; a name written out gets its whole row,
    // since it meets only the atom it is and those whose wildcards it fits.
    static constexpr unsigned char unknown = unknown_cell;
    void meet_sharing(const PathName& name, std::span<unsigned char> row, std::vector<std::uint32_t>& shared) const {
        const auto note = [&](std::uint32_t i, unsigned char meet) {
            row[i] = meet;
            if (meet == 3) shared.push_back(i);
        };
        if (!name.wild) {
            std::fill(row.begin(), row.end(), 0);
            if (const std::uint32_t* atom = written_as(name.text)) note(*atom, atoms[*atom].needed > 0 ? 3 : 1);
            any_wild_for(name.text, [&](std::uint32_t i) {
                if (atoms[i].glob.matches(name.text)) note(i, 3);
                return false;
            });
            return;
        }
        // Written out, an atom shares characters with the name only when the name gives
        // as many as it asks.
        for (std::uint32_t i : written_for(name.glob)) {
            if (atoms[i].needed <= name.letters && name.glob.matches(atoms[i].text)) note(i, 3);
        }
        for (std::uint32_t i : wild)
            note(i, meet(name, i));
    }

    // The counts of characters given by both with which a name of the path can meet the
    // atom (see meeting_counts): a name written out gives all of its own, an anchor none.
    unsigned char counts(const PathName& name, std::uint32_t i) const;
    // How far the path reaches the pattern's file, or with `folder` a folder that holds it,
    // the characters given by the names met added up (as `count` gives them for a name of
    // the path and an atom): the walk of the path's names (g) and the pattern's (f), a row
    // of the pattern's names at a time, each cell the counts it is reached with. Past
    // `enough` it looks no further.
    template <class Count>
    Reach reach(const std::vector<std::uint32_t>& pattern, std::span<const std::uint32_t> path, Count&& count,
                bool folder, Reach enough) const {
        const std::size_t m = pattern.size();
        const std::size_t leaf = m - 1;
        const std::size_t n = path.size();
        std::vector<unsigned char> row(m + 1, 0);
        std::vector<unsigned char> next(m + 1, 0);
        row[0] = 1;
        Reach best = Reach::none;
        const auto note = [&](unsigned char counts) {
            if (counts & 4)
                best = Reach::plain;
            else if (counts != 0 && best == Reach::none)
                best = Reach::possible;
        };
        for (std::size_t g = 0; g <= n && best < enough; ++g) {
            std::fill(next.begin(), next.end(), 0);
            for (std::size_t f = 0; f < m; ++f) {
                const unsigned char here = row[f];
                if (here == 0) continue;
                if (pattern[f] == deep) {
                    row[f + 1] |= here;
                    if (g < n) next[f] |= here;
                    continue;
                }
                if (g == n) continue;
                if (path[g] == deep) {
                    next[f] |= here;
                    if (f != leaf || g + 1 == n) row[f + 1] |= here;
                    continue;
                }
                if (const unsigned char c = count(path[g], pattern[f]); c != 0) next[f + 1] |= added_counts(here, c);
            }
            note(row[m]);
            if (g == n && folder) {
                // A folder that holds the file: the whole path reaches a name of the pattern
                // after one written out below the home or the root.
                for (std::size_t f = 1; f < m; ++f) {
                    const std::uint32_t holder = pattern[f - 1];
                    if (holder != deep && atoms[holder].text != "~" && !atoms[holder].text.empty()) note(row[f]);
                }
            }
            std::swap(row, next);
        }
        return best;
    }
};

struct TextSet::Index {
    std::vector<std::string_view> texts;  // of two characters or more, by their first two
    std::vector<unsigned> starts;         // the first two characters of each, as a number
    std::bitset<256 * 256> begun;         // the first two characters of any of them
    std::bitset<256> single;              // the texts of one character
    bool empty = false;                   // the empty text, found in every text

    static unsigned pair_at(std::string_view text, std::size_t i) {
        return static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]);
    }
};

TextSet::TextSet(std::vector<std::string_view> texts) {
    auto index = std::make_unique<Index>();
    std::vector<std::string_view> longer;
    for (std::string_view text : texts) {
        if (text.empty())
            index->empty = true;
        else if (text.size() == 1)
            index->single.set(static_cast<unsigned char>(text[0]));
        else
            longer.push_back(text);
    }
    std::sort(longer.begin(), longer.end(),
              [](std::string_view a, std::string_view b) { return Index::pair_at(a, 0) < Index::pair_at(b, 0); });
    for (std::string_view text : longer) {
        index->starts.push_back(Index::pair_at(text, 0));
        index->begun.set(index->starts.back());
    }
    index->texts = std::move(longer);
    index_ = std::move(index);
}

TextSet::TextSet(TextSet&&) noexcept = default;
TextSet::~TextSet() = default;

bool TextSet::found_in(std::string_view text) const {
    const Index& x = *index_;
    if (x.empty) return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (x.single.test(static_cast<unsigned char>(text[i]))) return true;
        if (i + 1 == text.size()) break;
        const unsigned start = Index::pair_at(text, i);
        if (!x.begun.test(start)) continue;
        const std::string_view rest = text.substr(i);
        for (auto k = static_cast<std::size_t>(std::lower_bound(x.starts.begin(), x.starts.end(), start) - x.starts.begin());
             k < x.starts.size() && x.starts[k] == start; ++k) {
            if (rest.starts_with(x.texts[k])) return true;
        }
    }
    return false;
}

PathPatterns::PathPatterns(std::vector<std::string> texts) {
    static std::atomic<std::uint64_t> tables_made{0};
    auto table = std::make_unique<Table>();
    table->id = ++tables_made;
    table->texts = std::move(texts);
    for (const std::string& text : table->texts) {
        std::vector<std::string_view> names;
        add_path_names(text, names);
        std::vector<std::uint32_t> pattern;
        for (std::string_view name : names)
            pattern.push_back(table->atom_of(name));
        const auto index = static_cast<std::uint32_t>(table->patterns.size());
        for (std::uint32_t atom : pattern) {
            if (atom != deep && (table->patterns_with[atom].empty() || table->patterns_with[atom].back() != index))
                table->patterns_with[atom].push_back(index);
        }
        table->patterns.push_back(std::move(pattern));
    }
    table_ = std::move(table);
}

PathPatterns::PathPatterns(PathPatterns&&) noexcept = default;
PathPatterns::~PathPatterns() = default;

std::span<const std::string> PathPatterns::texts() const {
    return table_->texts;
}

// The distinct names of a path, read for the tables, and where each stands.
struct PathNames::Read {
    std::vector<PathName> names;
    std::vector<std::uint32_t> ids;  // by the path's names: a distinct name, or `deep`
    bool path_deep = false;
    bool ends_deep = false;
};

PathNames::PathNames(std::vector<std::string_view> names) : names_(std::move(names)) {
    written_ = std::none_of(names_.begin(), names_.end(),
                            [](std::string_view name) { return name != any_folders && has_wildcard(name); });
}

PathNames::PathNames(PathNames&&) noexcept = default;
PathNames::~PathNames() = default;

const PathNames::Read& PathNames::read() const {
    if (read_) return *read_;
    auto read = std::make_unique<Read>();
    read->ids.assign(names_.size(), deep);
    std::unordered_map<std::string_view, std::uint32_t> seen;
    constexpr std::size_t few = 8;  // so many names are looked through, more are hashed
    for (std::size_t g = 0; g < names_.size(); ++g) {
        const std::string_view text = names_[g];
        if (text == any_folders) continue;
        auto id = static_cast<std::uint32_t>(read->names.size());
        if (names_.size() <= few) {
            for (std::uint32_t i = 0; i < read->names.size(); ++i) {
                if (read->names[i].text == text) id = i;
            }
        } else {
            id = seen.emplace(text, id).first->second;
        }
        if (id == read->names.size()) {
            PathName name;
            name.text = text;
            name.wild = has_wildcard(text);
            if (name.wild) {
                name.letters = count_letters(text);
                name.glob = read_as_glob(text);
                name.places = read_as_places(text);
            }
            read->names.push_back(std::move(name));
        }
        read->ids[g] = id;
    }
    read->path_deep = std::find(read->ids.begin(), read->ids.end(), deep) != read->ids.end();
    read->ends_deep = !read->ids.empty() && read->ids.back() == deep;
    read_ = std::move(read);
    return *read_;
}

namespace {

// The tables' answers for paths with wildcards, the latest of this thread. A line names
// the same path in each shell's reading and again in every text that its commands run,
// and the rules ask about it each time: each answer is worked out once. Past a few
// megabytes of paths the answers kept are dropped, all at once.
class AnswerCache {
  public:
    // The question: the table's id, what is asked, and the path's names.
    static std::string key(std::uint64_t table, char asked, std::span<const std::string_view> names) {
        std::size_t size = sizeof table + 1;
        for (std::string_view name : names)
            size += name.size() + sizeof(std::uint32_t);
        std::string key;
        key.reserve(size);
        const auto add_bytes = [&](const void* from, std::size_t n) {
            key.append(static_cast<const char*>(from), n);
        };
        add_bytes(&table, sizeof table);
        key += asked;
        for (std::string_view name : names) {
            const auto length = static_cast<std::uint32_t>(name.size());
            add_bytes(&length, sizeof length);
            key += name;
        }
        return key;
    }

    const unsigned char* find(const std::string& key) const {
        const auto it = answers_.find(key);
        return it == answers_.end() ? nullptr : &it->second;
    }

    unsigned char add(std::string key, unsigned char answer) {
        if (bytes_ + key.size() > max_bytes) {
            answers_.clear();
            bytes_ = 0;
        }
        bytes_ += key.size();
        answers_.emplace(std::move(key), answer);
        return answer;
    }

  private:
    static constexpr std::size_t max_bytes = std::size_t(4) << 20;
    std::unordered_map<std::string, unsigned char> answers_;
    std::size_t bytes_ = 0;
};

AnswerCache& answer_cache() {
    thread_local AnswerCache cache;
    return cache;
}

}  // namespace

bool PathPatterns::met_by(const PathNames& path) const {
    return met_by(path, false);
}

bool PathPatterns::met_by_folder(const PathNames& path) const {
    return met_by(path, true);
}

bool PathPatterns::met_by(const PathNames& path, bool folder) const {
    const Table& t = *table_;
    // Most paths are written out, and meet no pattern's names or too few of them.
    if (path.names_.empty() || (path.written_ && !t.written_may_meet(path.names_, folder))) return false;
    if (path.written_) return met_by_names(path, folder);
    AnswerCache& cache = answer_cache();
    std::string key = AnswerCache::key(t.id, folder ? 'f' : 'm', path.names_);
    if (const unsigned char* answer = cache.find(key)) return *answer != 0;
    return cache.add(std::move(key), met_by_names(path, folder) ? 1 : 0) != 0;
}

bool PathPatterns::met_by_names(const PathNames& path, bool folder) const {
    const Table& t = *table_;

    // The atoms that the path's names meet with characters of both; how they meet the
    // others is worked out when a pattern asks.
    const PathNames::Read& read = path.read();
    NameCells meet(read.names.size(), t.atoms.size(),
                   [&](std::uint32_t name, std::uint32_t atom) { return t.meet(read.names[name], atom); }, 3);
    std::vector<std::uint32_t> shared;
    for (std::size_t i = 0; i < read.names.size(); ++i)
        t.meet_sharing(read.names[i], meet.row(i), shared);
    if (shared.empty()) return false;
    const auto met = [&](std::uint32_t atom) { return meet.joined(atom); };

    // A name met with characters of both counts as two or more, any other as none.
    const auto shared_counts = [&](std::uint32_t name, std::uint32_t atom) -> unsigned char {
        const unsigned char how = meet(name, atom);
        return how == 0 ? 0 : (how & 2) ? 4 : 1;
    };
    // A pattern can be met only when a name meets one of its names with characters of
    // both, and each of its names is met by a name or passed by a "**" of the path; a
    // folder that holds its file, by the names down to the folder.
    std::vector<char> tried(t.patterns.size(), 0);
    for (std::uint32_t a : shared) {
        for (std::uint32_t k : t.patterns_with[a]) {
            if (tried[k]) continue;
            tried[k] = 1;
            const std::vector<std::uint32_t>& pattern = t.patterns[k];
            if ((folder || t.possible(pattern, met, read.path_deep, read.ends_deep)) &&
                t.reach(pattern, read.ids, shared_counts, folder, Reach::plain) == Reach::plain) {
                return true;
            }
        }
    }
    return false;
}

unsigned char PathPatterns::Table::counts(const PathName& name, std::uint32_t i) const {
    const Atom& atom = atoms[i];
    const unsigned char given = is_anchor(name.text) || is_anchor(atom.text) ? 1 : 4;
    if (!name.wild) {
        if (!atom.wild) return name.text == atom.text ? given : 0;
        return atom.glob.matches(name.text) ? given : 0;
    }
    if (atom.wild) return meeting_counts(name.places, atom.places);
    if (!name.glob.matches(atom.text)) return 0;
    return given == 1 ? 1 : static_cast<unsigned char>(1u << std::min(2u, name.letters));
}

PathPatterns::Reach PathPatterns::reach(const PathNames& path, bool folder, Reach want) const {
    if (path.names_.empty()) return Reach::none;
    AnswerCache& cache = answer_cache();
    const char asked = static_cast<char>('r' + (folder ? 4 : 0) + static_cast<int>(want));
    std::string key = AnswerCache::key(table_->id, asked, path.names_);
    if (const unsigned char* answer = cache.find(key)) return static_cast<Reach>(*answer);
    return static_cast<Reach>(cache.add(std::move(key), static_cast<unsigned char>(reach_of_names(path, folder, want))));
}

PathPatterns::Reach PathPatterns::reach_of_names(const PathNames& path, bool folder, Reach want) const {
    const Table& t = *table_;
    const PathNames::Read& read = path.read();
    NameCells count(read.names.size(), t.atoms.size(),
                    [&](std::uint32_t name, std::uint32_t atom) { return t.counts(read.names[name], atom); }, 7);
    const auto met = [&](std::uint32_t atom) { return count.joined(atom); };
    // Names that give no character of their own (anchors, and wildcards alone: "*", "?")
    // reach no file plainly.
    const bool gives = std::any_of(read.names.begin(), read.names.end(), [](const PathName& name) {
        return !is_anchor(name.text) && (!name.wild || name.letters > 0);
    });
    const Reach enough = gives ? want : std::min(want, Reach::possible);
    Reach best = Reach::none;
    for (const std::vector<std::uint32_t>& pattern : t.patterns) {
        if (!folder && !t.possible(pattern, met, read.path_deep, read.ends_deep)) continue;
        best = std::max(best, t.reach(pattern, read.ids, count, folder, enough));
        if (best >= enough) break;
    }
    return best;
}

}  // namespace qv::agents::rules
