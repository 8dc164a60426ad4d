#pragma once
// Tables of path patterns, compiled once, and whether a path can stand for one of their
// files. A path and a pattern are lists of names: "**" stands for any folders, "*", "?"
// and "[...]" for parts of one name, and a pattern names what lies below it too. A path
// with wildcards names a pattern's file when each name of the pattern is met by a name of
// the path (some name fits both), at least one of them with characters of both: two that
// the path's name gives and the pattern's holds, dots not counted, or all of a shorter
// name ("~/.aws/*" names ".aws/credentials"; "src/*", "src/c*" and "/*/*" name nothing).
// So a wildcard written from the current folder is read as what someone working there
// means by it ("cat src/*", "ls *").
//
// A path from the home, a profile's folder, the root, a share or a drive is no name of
// the working folder: it is read for every file it can expand to (see reach). Its names
// aim at a file when they give two characters of the file's path all together, one per
// name or more ("~/.a*/c*" gives "a" and "c" of ".aws/credentials", "/e*/s*" "e" and "s"
// of "/etc/shadow"), and merely can stand for it with fewer ("/*/*", "~/.*/*"): the
// rules take the first as naming the file, the second as no reason but no reading only.
//
// The cost of a test grows with the path's length, whatever its names: each distinct name
// of the path is compared once with each distinct name of the table; and a path with
// wildcards asked about again on the same thread is answered from what was worked out.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agents::rules {

// Any folders, in a path or in a pattern.
inline constexpr std::string_view any_folders = "**";
// The current folder as a path's first name: no pattern names it, "**" stands for it.
inline constexpr std::string_view current_folder = "\x01";

// The text holds "*", "?" or "[".
bool has_wildcard(std::string_view text);

// The names of a spelled-out path, added to `names`: a "/" in front is the name "", a "//"
// the name "//".
void add_path_names(std::string_view path, std::vector<std::string_view>& names);

// A path as names, to compare with any number of tables: a name with wildcards is read
// once, when a table first needs it.
class PathNames {
  public:
    explicit PathNames(std::vector<std::string_view> names);
    PathNames(PathNames&&) noexcept;
    ~PathNames();

    std::span<const std::string_view> names() const { return names_; }

  private:
    friend class PathPatterns;
    struct Read;
    const Read& read() const;

    std::vector<std::string_view> names_;
    bool written_ = true;  // no wildcards but "**"
    mutable std::unique_ptr<Read> read_;
};

class PathPatterns {
  public:
    // Each text a pattern, in lower case, its names separated by "/".
    explicit PathPatterns(std::vector<std::string> texts);
    PathPatterns(PathPatterns&&) noexcept;
    ~PathPatterns();

    // Whether the path, as names, can stand for the file of a pattern or something below
    // it. A "**" in the path stands for folders: it stands for a pattern's last name only
    // when it ends the path.
    bool met_by(const PathNames& path) const;
    // The same, or whether the path can stand for a folder that holds such a file: the
    // whole path meets the pattern's names up to one written out below the home or the
    // root ("~/.aws" holds "**/.aws/credentials"; ".", "src", "~" and "/" hold no file of
    // their own, though "**/.env" may lie below them).
    bool met_by_folder(const PathNames& path) const;

    // How far a path can stand for a pattern's file (with `folder`, for a folder that holds
    // one), whatever the characters its names share with the pattern's: not at all; only
    // as some of its expansions; or plainly, its names giving two characters or more of
    // the pattern's names all together ("~/.a*/c*" gives "a" and "c" of
    // ".aws/credentials", "/e*/s*" "e" and "s" of "/etc/shadow"; "/*/*" reaches that file
    // too, giving nothing). An anchor (the root, a share, the home, a drive) gives nothing;
    // a name written out gives all of its characters.
    enum class Reach : unsigned char { none, possible, plain };
    // It looks no further than `want`.
    Reach reach(const PathNames& path, bool folder = false, Reach want = Reach::plain) const;

    std::span<const std::string> texts() const;

  private:
    struct Table;
    // The answers, which are kept for paths with wildcards, and their working out.
    bool met_by(const PathNames& path, bool folder) const;
    bool met_by_names(const PathNames& path, bool folder) const;
    Reach reach_of_names(const PathNames& path, bool folder, Reach want) const;

    std::unique_ptr<const Table> table_;
};

// Texts looked for anywhere in a text, all at once: the cost grows with the text, not
// with the number of texts.
class TextSet {
  public:
    explicit TextSet(std::vector<std::string_view> texts);
    TextSet(TextSet&&) noexcept;
    ~TextSet();

    // Whether the text holds one of the texts.
    bool found_in(std::string_view text) const;

  private:
    struct Index;
    std::unique_ptr<const Index> index_;
};

// The files that hold passwords, keys or tokens; this program's control files; the files
// whose writing changes how approval is asked for; the protected files (see path_tables.h).
const PathPatterns& secret_path_patterns();
const PathPatterns& approval_path_patterns();
const PathPatterns& approval_write_path_patterns();
const PathPatterns& protected_path_patterns();

// The texts of this program's control files; those of the files that hold secrets, the
// POSIX and the Windows ones.
const TextSet& approval_text_set();
const TextSet& secret_text_set();

}  // namespace qv::agents::rules
