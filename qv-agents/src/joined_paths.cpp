// Paths that a PowerShell line joins from parts written on it: "(Join-Path $HOME '.bashrc')"
// and "[IO.Path]::Combine($env:USERPROFILE, '.aws', 'credentials')" name the file their
// parts spell, and the line is read with the joined path written out in their place. Only
// parts that are written whole (a quoted text, a variable, a plain word) are joined; a
// part that is itself computed leaves the join as it is.

#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// The joins, lower-cased, each up to its opening parenthesis or its first part.
constexpr std::string_view join_cmdlet = "(join-path";
constexpr std::string_view combine_calls[] = {"[io.path]::combine(", "[system.io.path]::combine(",
                                              "[io.path]::join(", "[system.io.path]::join("};
// Join-Path's parameters that name a part; the others (-Resolve, -Credential ...) end the
// reading of a join, which is then left as it is.
constexpr std::string_view join_part_parameters[] = {"-path", "-childpath", "-additionalchildpath"};

// One part written whole: a quoted text without quote marks, escapes or subexpressions
// inside (a variable in double quotes stays, as the path's own spelling), or a word of a
// path's or a variable's characters. Its text, without the quotes.
std::optional<std::string_view> whole_part(std::string_view part) {
    if (part.size() >= 2 && (part.front() == '\'' || part.front() == '"') && part.back() == part.front()) {
        const std::string_view inner = part.substr(1, part.size() - 2);
        if (inner.find_first_of("'\"`()") != std::string_view::npos) return std::nullopt;
        return inner;
    }
    if (part.empty() || part.find_first_of("'\"`()[]{}@;|&<>,") != std::string_view::npos) return std::nullopt;
    return part;
}

// The parts between `from` and the closing parenthesis at `close`, split at blanks
// (Join-Path) or commas (the calls), with Join-Path's part parameters passed over.
std::optional<std::string> joined(std::string_view text, std::size_t from, std::size_t close, bool commas) {
    std::string path;
    std::size_t k = from;
    while (k < close) {
        while (k < close && (text[k] == ' ' || text[k] == '\t' || (commas && text[k] == ',')))
            ++k;
        if (k >= close) break;
        std::size_t end = k;
        if (text[k] == '\'' || text[k] == '"') {
            end = text.find(text[k], k + 1);
            if (end == std::string_view::npos || end >= close) return std::nullopt;
            ++end;
        } else {
            while (end < close && text[end] != ' ' && text[end] != '\t' && !(commas && text[end] == ','))
                ++end;
        }
        const std::string_view word = text.substr(k, end - k);
        k = end;
        if (!commas && word.starts_with('-')) {
            if (!in(join_part_parameters, ascii_lowered(word))) return std::nullopt;
            continue;
        }
        const std::optional<std::string_view> part = whole_part(word);
        if (!part) return std::nullopt;
        if (!path.empty() && !path.ends_with('\\') && !path.ends_with('/')) path += '\\';
        path += *part;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

// One pass: each join whose parts are all written whole, replaced by its path in double
// quotes. A join inside another is written out by this pass, the one around it by the next.
bool write_out_once(std::string& text) {
    const std::string lower = ascii_lowered(text);
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t at = lower.find_first_of("(["); at != std::string::npos;
         at = lower.find_first_of("([", at + 1)) {
        if (at < copied) continue;
        std::size_t from = std::string::npos;
        bool commas = false;
        std::size_t start = at;
        if (lower.compare(at, join_cmdlet.size(), join_cmdlet) == 0 &&
            (at + join_cmdlet.size() < lower.size() && lower[at + join_cmdlet.size()] == ' ')) {
            from = at + join_cmdlet.size();
        } else {
            for (std::string_view call : combine_calls) {
                if (lower.compare(at, call.size(), call) == 0) {
                    from = at + call.size();
                    commas = true;
                    break;
                }
            }
        }
        if (from == std::string::npos) continue;
        // The parts hold no parenthesis: the join ends at the next one, or is none.
        const std::size_t close = lower.find_first_of("()", from);
        if (close == std::string::npos || lower[close] != ')') continue;
        const std::optional<std::string> path = joined(text, from, close, commas);
        if (!path || path->contains('"')) continue;
        out.append(text, copied, start - copied);
        out += '"';
        out += *path;
        out += '"';
        copied = close + 1;
        changed = true;
    }
    if (!changed) return false;
    out.append(text, copied, std::string::npos);
    text = std::move(out);
    return true;
}

}  // namespace

std::string rules::with_joined_paths(std::string_view text) {
    std::string out(text);
    // Joins inside joins, each level a pass; a line of deeper ones keeps the rest as they
    // are written.
    constexpr int deepest = 4;
    const std::string lower = ascii_lowered(text);
    if (!lower.contains("join") && !lower.contains("::combine(")) return out;
    for (int pass = 0; pass < deepest && write_out_once(out); ++pass) {
    }
    return out;
}

}  // namespace qv::agents
