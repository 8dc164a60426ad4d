// A command line as commands and words, and the prefix programs in front of a command.
// This is not a shell parser: it knows quotes, escapes, separators and redirections,
// and marks what it does not follow (substitutions, heredocs, redirections into files,
// unbalanced quotes) as opaque. It reads a line as a POSIX shell does, or as PowerShell or
// the Command Prompt does; in these two a group, subexpression or script block ("(...)",
// "$(...)", "@(...)", "{...}") is read as commands of its own, so that what runs inside one
// is judged too.

#include "qv-agents/sensitive.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "rule_tables.h"
#include "rule_text.h"

#include <algorithm>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// White space between words; the line feed separates commands instead.
bool is_blank(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r' && c != U'\n');
    return base::is_white_space(c);
}

bool ends_redirect_target(char32_t c) {
    return is_blank(c) || c == U'&' || c == U';' || c == U'<' || c == U'>' || c == U'|';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// PowerShell takes the typographic quote marks and dashes for the plain ones: "‘x’" is
// 'x', "“x”" is "x", and "–Verb" (an en dash) is -Verb.
bool is_typographic_single_quote(char32_t c) {
    return c == U'\u2018' || c == U'\u2019' || c == U'\u201A' || c == U'\u201B';
}

bool is_typographic_double_quote(char32_t c) {
    return c == U'\u201C' || c == U'\u201D' || c == U'\u201E';
}

bool is_typographic_dash(char32_t c) {
    return c == U'\u2013' || c == U'\u2014' || c == U'\u2015';
}

// Walks the line by character (Unicode scalar values) with byte offsets. A byte that is
// not well-formed UTF-8 is a character of its own (U+FFFD) whose byte is kept as it is.
// Every character the rules look ahead for is ASCII, so a look at the next byte serves.
class Splitter {
  public:
    // `continued`, when given, gets the byte offsets of the line feeds at which the shell
    // reads on into the next line as the same command line.
    Splitter(std::string_view line, ShellSyntax syntax, std::vector<std::size_t>* continued = nullptr)
        : line_(line), syntax_(syntax), continued_(continued) {}

    SplitLine run() {
        std::size_t i = 0;
        while (i < line_.size()) {
            at_ = i;
            // Inside quotes or a group, or after "|", "&&" or "||", a line goes on.
            if (line_[i] == '\n' && (quote_ != 0 || !frames_.empty() || after_operator_ || operator_comment_))
                note_continued(i);
            char32_t c = 0;
            const std::size_t n = char_at(i, c);
            if (quote_ == U'\'') {
                i = in_single_quotes(i, c, n);
            } else if (quote_ == U'"') {
                i = in_double_quotes(i, c, n);
            } else {
                i = outside_quotes(i, c, n);
            }
            if (started_) after_operator_ = false;
        }
        if (quote_ != 0 || !frames_.empty()) out_.opaque = true;
        // A group left open ends with the line: its commands, then the ones around it.
        while (!frames_.empty())
            close_frame();
        end_word();
        end_command();
        return std::move(out_);
    }

  private:
    // Words [first, end) of a command.
    struct Range {
        std::size_t first;
        std::size_t end;
    };

    // What a group, subexpression or script block interrupts: the command around it and,
    // inside a double-quoted text, the text's word.
    struct Frame {
        std::vector<std::string> words;
        std::string word;
        bool started = false;
        bool pending_piped = false;
        char32_t quote = 0;
        char closer = 0;
        // A PowerShell parameter's value ("-ArgumentList @('-c', 'del x')"): the words of
        // the commands read inside it, not in a group inside it, are the parameter's too,
        // but for those they were handed by such a value of their own (so that each word is
        // handed on once at most, and a subexpression inside hides none of the others).
        bool value = false;
        std::vector<std::size_t> own;  // the commands read inside it, not in a group inside
        std::vector<Range> received;   // of `words`
    };

    bool posix() const { return syntax_ == ShellSyntax::posix; }
    bool powershell() const { return syntax_ == ShellSyntax::powershell; }
    bool command_prompt() const { return syntax_ == ShellSyntax::command_prompt; }

    // The character at byte i and its length in bytes.
    std::size_t char_at(std::size_t i, char32_t& c) const {
        const auto byte = static_cast<unsigned char>(line_[i]);
        if (byte < 0x80) {
            c = byte;
            return 1;
        }
        std::size_t n = base::decode_utf8(line_.substr(i), c);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        return n;
    }

    // The byte at i, or 0 past the end.
    char byte(std::size_t i) const { return i < line_.size() ? line_[i] : '\0'; }

    void note_continued(std::size_t line_feed) {
        if (continued_ != nullptr) continued_->push_back(line_feed);
    }

    void add(std::size_t i, std::size_t n) {
        word_.append(line_, i, n);
        started_ = true;
    }

    // A backslash (PowerShell's backtick, the Command Prompt's caret) adds the character
    // after it, or itself at the very end.
    std::size_t escaped(std::size_t i) {
        if (i + 1 < line_.size()) {
            if (line_[i + 1] == '\n') note_continued(i + 1);
            char32_t next = 0;
            const std::size_t n = char_at(i + 1, next);
            add(i + 1, n);
            return i + 1 + n;
        }
        add(i, 1);
        return i + 1;
    }

    // PowerShell's backtick and the Command Prompt's caret before a line end join the
    // lines; elsewhere they escape the next character. A caret at the very end is dropped.
    std::size_t windows_escape(std::size_t i) {
        std::size_t next = i + 1;
        if (byte(next) == '\r' && byte(next + 1) == '\n') ++next;
        if (byte(next) == '\n') {
            note_continued(next);
            return next + 1;
        }
        if (command_prompt() && i + 1 == line_.size()) return i + 1;
        return escaped(i);
    }

    // A word of the POSIX grammar that stands where a command begins and is not one:
    // "if", "then", "do", "!", "{" ... Quoted or escaped, it is a command's name.
    bool is_reserved_word() const {
        return posix() && !quoted_ && words_.empty() && in(t::posix_reserved_words, word_);
    }

    void end_word() {
        if (started_ && (drop_next_word_ || is_reserved_word())) {
            // "function NAME": the name is no command either.
            drop_next_word_ = !drop_next_word_ && word_ == t::posix_function_word;
            word_.clear();
            started_ = false;
            quoted_ = false;
            return;
        }
        quoted_ = false;
        if (here_word_ && started_) {
            here_word_ = false;
            out_.inputs.push_back({out_.commands.size(), word_});
        }
        if (started_) {
            // The first long command of the line takes room for as many words as blanks
            // are left, rather than moving its words at every doubling.
            if (!reserved_ && words_.size() >= long_command && words_.size() == words_.capacity()) {
                reserved_ = true;
                const auto rest = line_.substr(at_);
                words_.reserve(words_.size() + 1 +
                               static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ' ')));
            }
            words_.push_back(std::move(word_));
        }
        word_.clear();
        started_ = false;
    }

    void end_command() {
        // The Command Prompt's "@" in front of a command only keeps it from being echoed.
        if (command_prompt() && !words_.empty() && words_.front().starts_with('@')) {
            words_.front().erase(0, words_.front().find_first_not_of('@'));
        }
        if (powershell()) drop_assignment();
        if (!words_.empty()) {
            if (!frames_.empty()) frames_.back().own.push_back(out_.commands.size());
            out_.commands.push_back({std::move(words_), pending_piped_});
            received_of_.push_back(std::move(received_));
        }
        words_.clear();
        received_.clear();
        word_parens_ = 0;
    }

    // PowerShell's "$name = command" ("$null = ...", "[string]$a, $b += ...") runs the
    // command and keeps what it writes, as name=$(command) does: the command is judged,
    // and its output is no longer seen.
    void drop_assignment() {
        const auto is_target = [](std::string_view word) {
            return word.starts_with('$') || word.starts_with('[');
        };
        std::size_t k = 0;
        while (k < words_.size() && is_target(words_[k]) && !in(t::powershell_assignment_operators, words_[k]))
            ++k;
        if (k > 0 && k < words_.size() && in(t::powershell_assignment_operators, words_[k])) {
            words_.erase(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(k + 1));
            for (Range& r : received_)
                r = {r.first > k ? r.first - k - 1 : 0, r.end > k ? r.end - k - 1 : 0};
            out_.opaque = true;
            return;
        }
        // Written without spaces: "$x=Remove-Item".
        if (words_.empty() || !is_target(words_.front())) return;
        std::string& first = words_.front();
        const std::size_t from = first.starts_with("${") ? first.find('}') : 0;
        const std::size_t eq = from == std::string::npos ? std::string::npos : first.find('=', from);
        if (eq == std::string::npos) return;
        first.erase(0, eq + 1);
        if (first.empty()) {
            words_.erase(words_.begin());
            for (Range& r : received_)
                r = {r.first > 0 ? r.first - 1 : 0, r.end > 0 ? r.end - 1 : 0};
        }
        out_.opaque = true;
    }

    // A group opens: the command around it waits, and what is inside is read as commands
    // of their own. Outside quotes the word before the opening ends there.
    std::size_t open_frame(std::size_t next, char closer) {
        if (quote_ == 0) end_word();
        const bool value = powershell() && quote_ == 0 && closer == ')' && !words_.empty() &&
                           words_.back().size() > 1 && words_.back().starts_with('-');
        frames_.push_back(
            {std::move(words_), std::move(word_), started_, pending_piped_, quote_, closer, value, {}, std::move(received_)});
        words_.clear();
        received_.clear();
        word_.clear();
        started_ = false;
        pending_piped_ = false;
        after_operator_ = false;
        quote_ = 0;
        out_.opaque = true;
        return next;
    }

    void close_frame() {
        end_word();
        end_command();
        Frame& frame = frames_.back();
        words_ = std::move(frame.words);
        received_ = std::move(frame.received);
        if (frame.value) {
            const std::size_t handed = words_.size();
            for (const std::size_t k : frame.own) {
                const std::vector<std::string>& words = out_.commands[k].words;
                std::size_t j = 0;
                for (const Range& r : received_of_[k]) {
                    const std::size_t first = std::min(r.first, words.size());
                    if (j < first)
                        words_.insert(words_.end(), words.begin() + static_cast<std::ptrdiff_t>(j),
                                      words.begin() + static_cast<std::ptrdiff_t>(first));
                    j = std::max(j, std::min(r.end, words.size()));
                }
                if (j < words.size()) words_.insert(words_.end(), words.begin() + static_cast<std::ptrdiff_t>(j), words.end());
            }
            if (words_.size() > handed) received_.push_back({handed, words_.size()});
        }
        word_ = std::move(frame.word);
        started_ = frame.started;
        pending_piped_ = frame.pending_piped;
        quote_ = frame.quote;
        frames_.pop_back();
    }

    // A closing mark ends the innermost group it belongs to; elsewhere it is a character.
    bool closes_frame(char32_t c) const {
        return !frames_.empty() && c == static_cast<char32_t>(frames_.back().closer);
    }

    // The plain quote mark that a character stands for in this syntax: itself, or for
    // PowerShell a typographic one; 0 for any other character.
    char32_t quote_mark(char32_t c) const {
        if (c == U'\'' || c == U'"') return c;
        if (!powershell()) return 0;
        if (is_typographic_single_quote(c)) return U'\'';
        if (is_typographic_double_quote(c)) return U'"';
        return 0;
    }

    // The quote mark at i (n bytes long) closes the open quote; PowerShell writes one
    // inside as two.
    std::size_t close_quote(std::size_t i, std::size_t n) {
        if (powershell() && i + n < line_.size()) {
            char32_t next = 0;
            const std::size_t next_n = char_at(i + n, next);
            if (quote_mark(next) == quote_) {
                add(i, n);
                return i + n + next_n;
            }
        }
        quote_ = 0;
        return i + n;
    }

    std::size_t in_single_quotes(std::size_t i, char32_t c, std::size_t n) {
        if (quote_mark(c) == U'\'') return close_quote(i, n);
        add(i, n);
        return i + n;
    }

    std::size_t in_double_quotes(std::size_t i, char32_t c, std::size_t n) {
        if (quote_mark(c) == U'"') return close_quote(i, n);
        if (posix()) {
            if (c == U'\\') return escaped(i);
            // A substitution inside the text runs commands of its own.
            if (c == U'$' && byte(i + 1) == '(') return open_frame(i + 2, ')');
            if (c == U'`') return open_frame(i + 1, '`');
        } else if (powershell()) {
            if (c == U'`') return windows_escape(i);
            if (c == U'$' && byte(i + 1) == '(') return open_frame(i + 2, ')');
        }
        add(i, n);
        return i + n;
    }

    std::size_t outside_quotes(std::size_t i, char32_t c, std::size_t n) {
        if (!posix()) {
            if (const std::size_t next = windows_outside_quotes(i, c, n); next != i) return next;
        } else if (const std::size_t next = posix_outside_quotes(i, c); next != i) {
            return next;
        }
        switch (c) {
            case U'\'':
            case U'"':
                quote_ = c;
                started_ = true;
                quoted_ = true;
                return i + 1;
            case U'\\':
                quoted_ = true;
                return escaped(i);
            case U'`':
                out_.opaque = true;
                return i + 1;
            case U'$':
                if (byte(i + 1) == '(') {
                    out_.opaque = true;  // the "(" is read next as an ordinary character
                } else {
                    add(i, 1);
                }
                return i + 1;
            case U';':
            case U'\n':
            case U'&':
            case U'|':
                return separator(i, c);
            case U'<':
                if (posix() && byte(i + 1) == '<') return here_input(i);
                if (byte(i + 1) == '<' || byte(i + 1) == '(') {
                    out_.opaque = true;  // heredoc or process substitution; dropped
                } else {
                    add(i, 1);
                }
                return i + 1;
            case U'>':
                return redirect(i);
            default:
                if (is_blank(c)) {
                    end_word();
                } else {
                    add(i, n);
                }
                return i + n;
        }
    }

    // The text of "$'...'" from i with its escapes read as the shell reads them ("\x72m" is
    // "rm", "\n" a line feed; an escape it does not know keeps its backslash); a NUL ends
    // the text, as it ends the shell's word. The offset after the closing quote.
    std::size_t ansi_c_quote(std::size_t i) {
        started_ = true;
        quoted_ = true;
        bool ended = false;
        const auto number = [&](std::size_t& at, unsigned base, std::size_t most, unsigned long& value) {
            std::size_t read = 0;
            for (; read < most && at < line_.size(); ++read, ++at) {
                const char c = line_[at];
                const char d = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                unsigned digit = base;
                if (d >= '0' && d <= '9') digit = static_cast<unsigned>(d - '0');
                if (d >= 'a' && d <= 'f') digit = static_cast<unsigned>(d - 'a' + 10);
                if (digit >= base) break;
                value = value * base + digit;
            }
            return read > 0;
        };
        while (i < line_.size() && line_[i] != '\'') {
            std::size_t next = i + 1;
            std::string text(1, line_[i]);
            if (line_[i] == '\\' && next < line_.size()) {
                const char e = line_[next++];
                unsigned long value = 0;
                switch (e) {
                    case 'a':
                        text = "\a";
                        break;
                    case 'b':
                        text = "\b";
                        break;
                    case 'e':
                    case 'E':
                        text = "\x1b";
                        break;
                    case 'f':
                        text = "\f";
                        break;
                    case 'n':
                        text = "\n";
                        break;
                    case 'r':
                        text = "\r";
                        break;
                    case 't':
                        text = "\t";
                        break;
                    case 'v':
                        text = "\v";
                        break;
                    case '\\':
                    case '\'':
                    case '"':
                    case '?':
                        text = std::string(1, e);
                        break;
                    case 'c':
                        if (next < line_.size())
                            text = std::string(1, static_cast<char>(line_[next++] & 0x1f));
                        break;
                    case 'x':
                        text = number(next, 16, 2, value) ? std::string(1, static_cast<char>(value)) : "\\x";
                        break;
                    case 'u':
                    case 'U':
                        if (number(next, 16, e == 'u' ? 4 : 8, value)) {
                            text.clear();
                            if (value <= 0x10FFFF) qv::base::append_utf8(text, static_cast<char32_t>(value));
                        } else {
                            text = std::string("\\") + e;
                        }
                        break;
                    default:
                        if (e >= '0' && e <= '7') {
                            --next;
                            number(next, 8, 3, value);
                            text = std::string(1, static_cast<char>(value & 0xff));
                        } else {
                            text = std::string("\\") + e;
                        }
                }
            }
            if (text.find('\0') != std::string::npos) ended = true;
            if (!ended) word_ += text;
            i = next;
        }
        return i < line_.size() ? i + 1 : i;
    }

    // The groups and compound commands of a POSIX shell: a command substitution "$( ... )"
    // or "` ... `" and a process substitution "<( ... )" or ">( ... )" run commands of their
    // own, where the command around them waits. A subshell's "(" where a command begins is
    // passed over, as the reserved words are; "NAME()" defines a function, whose body
    // follows as commands; the ")" that ends a case's pattern ("case x in a) ...", "b) ..."
    // after ";;") ends it, and a command follows. The byte offset after what was read, or i
    // for a character read as everywhere else.
    std::size_t posix_outside_quotes(std::size_t i, char32_t c) {
        switch (c) {
            case U'`':
                if (closes_frame(c)) {
                    close_frame();
                    return i + 1;
                }
                return open_frame(i + 1, '`');
            case U'$':
                // "$'...'" is quoted with C's escapes, and "$"..."" is a double-quoted text.
                if (byte(i + 1) == '\'') return ansi_c_quote(i + 2);
                if (byte(i + 1) == '"') {
                    quote_ = U'"';
                    started_ = true;
                    quoted_ = true;
                    return i + 2;
                }
                if (byte(i + 1) != '(') return i;
                return open_frame(i + 2, ')');
            case U'<':
            case U'>':
                if (byte(i + 1) != '(') return i;
                return open_frame(i + 2, ')');
            case U'#':
                if (after_operator_ && !started_ && words_.empty()) return operator_comment(i);
                return i;
            case U'(': {
                if (words_.empty() && !started_) {
                    ++subshells_;
                    return i + 1;
                }
                // "case x in (a) ...": the pattern's own "(".
                if (!started_ && words_.front() == t::posix_case_word) return i + 1;
                const std::size_t k = skip_blanks(i + 1);
                if (byte(k) != ')') {
                    ++word_parens_;  // a character, whose ")" is one too: "x.Call(a)"
                    return i;
                }
                end_word();
                end_command();
                return k + 1;
            }
            case U')':
                if (closes_frame(c)) {
                    close_frame();
                    return i + 1;
                }
                if (word_parens_ > 0) {
                    --word_parens_;
                    return i;
                }
                // "(gci *.log).ForEach(...)" is no subshell's end: PowerShell's group.
                if ((subshells_ > 0 && ends_subshell(i + 1)) || (words_.empty() && started_) ||
                    (!words_.empty() && words_.front() == t::posix_case_word)) {
                    if (subshells_ > 0) --subshells_;
                    end_word();
                    end_command();
                    pending_piped_ = false;
                    return i + 1;
                }
                return i;
            default:
                return i;
        }
    }

    // What follows a subshell's ")": white space, a separator, a redirection or the end.
    bool ends_subshell(std::size_t next) const {
        const char b = byte(next);
        return b == '\0' || std::string_view(" \t\r\n;&|)<>").contains(b);
    }

    // What PowerShell and the Command Prompt read otherwise than a POSIX shell; the byte
    // offset after it, or i itself for a character read as the POSIX shell reads it.
    std::size_t windows_outside_quotes(std::size_t i, char32_t c, std::size_t n) {
        if (powershell() && c >= 0x80) {
            if (const char32_t mark = quote_mark(c); mark != 0) {
                quote_ = mark;
                started_ = true;
                return i + n;
            }
            // A parameter's dash: a word that begins with it is a parameter.
            if (is_typographic_dash(c) && !started_) {
                word_ += '-';
                started_ = true;
                return i + n;
            }
            return i;
        }
        switch (c) {
            case U'\\':
                add(i, 1);  // a character of a path, not an escape
                return i + 1;
            case U'\'':
                if (!command_prompt()) return i;
                add(i, 1);  // the Command Prompt has no single quotes
                return i + 1;
            case U'`':
                if (!powershell()) return i;
                return windows_escape(i);
            case U'^':
                if (!command_prompt()) return i;
                return windows_escape(i);
            case U'$':
                if (!powershell()) return i;
                if (byte(i + 1) == '(') return open_frame(i + 2, ')');
                if (byte(i + 1) == '{') return braced_variable(i);
                return i;
            case U'@':
                if (powershell() && byte(i + 1) == '(') return open_frame(i + 2, ')');
                if (powershell() && byte(i + 1) == '{') return open_frame(i + 2, '}');
                return i;
            case U'(':
                // The Command Prompt groups only at the start of a command ("(del x)",
                // "if x (del y)" after its condition is read); elsewhere "(" is a character.
                if (command_prompt() && (!words_.empty() || started_)) return i;
                return open_frame(i + 1, ')');
            case U'{':
                if (!powershell()) return i;
                return open_frame(i + 1, '}');
            case U')':
            case U'}':
                if (!closes_frame(c)) return i;
                close_frame();
                return i + 1;
            case U',':
            case U';':
                // The Command Prompt separates a command's words with these as well. A
                // program it starts gets them in its command line, and one that joins its
                // words into a line of its own (powershell -c) reads ";" as a separator: it
                // stays a word of its own.
                if (!command_prompt()) return i;
                end_word();
                if (c == U';') {
                    add(i, 1);
                    end_word();
                }
                return i + 1;
            case U'/':
            case U'=':
                // They end a command's name too: "del/q x" is del /q x, "rd=x" is rd x.
                if (!command_prompt() || !ends_command_name()) return i;
                end_word();
                return c == U'=' ? i + 1 : i;  // the "/" begins the next word
            default:
                return i;
        }
    }

    // The word being read is a command's name written plainly ("del", "@cmd.exe"), not a
    // path such as "C:/x" or "./x".
    bool ends_command_name() const {
        if (!words_.empty() || word_.empty() || word_.front() == '.') return false;
        return std::all_of(word_.begin(), word_.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.' || ch == '@';
        });
    }

    // PowerShell's "${name}": a variable whose name may hold any character.
    std::size_t braced_variable(std::size_t i) {
        const std::size_t close = line_.find('}', i + 2);
        const std::size_t end = close == std::string_view::npos ? line_.size() : close + 1;
        add(i, end - i);
        return end;
    }

    // "<<< WORD": the command reads the word. "<< END" and "<<- END": it reads the lines
    // after this one up to the line "END" (its tabs in front dropped with "<<-"), which a
    // line feed then reaches. Either makes the line opaque; the end's word is read on as
    // before, after a "<".
    std::size_t here_input(std::size_t i) {
        out_.opaque = true;
        if (byte(i + 2) == '<') {
            here_word_ = true;
            return i + 3;
        }
        std::size_t k = i + 2;
        const bool tabs = byte(k) == '-';
        if (tabs) ++k;
        k = skip_blanks(k);
        std::string end;
        char quote = 0;
        for (; k < line_.size(); ++k) {
            const char b = line_[k];
            if (quote != 0) {
                if (b == quote) {
                    quote = 0;
                } else {
                    end += b;
                }
            } else if (b == '\'' || b == '"') {
                quote = b;
            } else if (b == '\\') {
                continue;
            } else if (std::string_view(" \t\n;&|<>()").contains(b)) {
                break;
            } else {
                end += b;
            }
        }
        here_documents_.push_back({end, tabs, out_.commands.size()});
        return i + 1;
    }

    // At the line feed i that ends a line whose commands read here-documents: each one's
    // lines, in turn. They are still read as commands too, as before.
    void read_here_documents(std::size_t i) {
        std::size_t at = i + 1;
        note_continued(i);
        for (std::size_t h = 0; h < here_documents_.size(); ++h) {
            const HereDocument& here = here_documents_[h];
            const std::size_t from = at;
            std::size_t end_line = line_.size();
            while (at < line_.size()) {
                const std::size_t feed = std::min(line_.find('\n', at), line_.size());
                std::string_view text = line_.substr(at, feed - at);
                if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
                if (here.tabs) text.remove_prefix(std::min(text.find_first_not_of('\t'), text.size()));
                const bool last = text == here.end;
                if (feed < line_.size() && (!last || h + 1 < here_documents_.size())) note_continued(feed);
                if (last) end_line = at;
                at = std::min(feed + 1, line_.size());
                if (last) break;
            }
            out_.inputs.push_back({here.command, std::string(line_.substr(from, std::min(end_line, line_.size()) - from))});
        }
        here_documents_.clear();
    }

    // A POSIX comment after "|", "&&" or "||", up to the line's end, where the command to
    // come still stands: "curl x | # run it" then "sh" pipes into sh. Its words are read as a
    // command of their own, as before.
    std::size_t operator_comment(std::size_t i) {
        operator_comment_ = true;
        comment_piped_ = pending_piped_;
        pending_piped_ = false;
        after_operator_ = false;
        add(i, 1);
        return i + 1;
    }

    std::size_t separator(std::size_t i, char32_t c) {
        if (c == U'\n' && operator_comment_) {
            end_word();
            end_command();
            operator_comment_ = false;
            pending_piped_ = comment_piped_;
            after_operator_ = true;
            return i + 1;
        }
        // After "|", "&&" or "||" the command is still to come, on the next line too:
        // "curl x |" then "sh" pipes into sh.
        if (c == U'\n' && after_operator_) return i + 1;
        end_word();
        end_command();
        if (c == U'\n' && !here_documents_.empty()) read_here_documents(i);
        if ((c == U'&' || c == U'|') && byte(i + 1) == static_cast<char>(c)) {
            pending_piped_ = false;
            after_operator_ = true;
            return i + 2;
        }
        pending_piped_ = c == U'|';
        after_operator_ = c == U'|';
        return i + 1;
    }

    std::size_t skip_blanks(std::size_t k) const {
        while (k < line_.size()) {
            char32_t c = 0;
            const std::size_t n = char_at(k, c);
            if (!is_blank(c)) break;
            k += n;
        }
        return k;
    }

    std::size_t redirect(std::size_t i) {
        // ">&2", ">&-": a descriptor, not a file.
        if (byte(i + 1) == '&' && (is_digit(byte(i + 2)) || byte(i + 2) == '-')) {
            std::size_t j = i + 2;
            while (is_digit(byte(j)) || byte(j) == '-')
                ++j;
            return j;
        }
        constexpr std::string_view dev_null = "/dev/null";
        const std::size_t k = skip_blanks(i + 1);
        if (line_.substr(k).starts_with(dev_null)) return k + dev_null.size();
        if (!posix()) {
            if (const std::size_t end = windows_null_device(k); end != k) return end;
        }

        out_.opaque = true;
        if (byte(i + 1) == '>') return i + 1;  // appending: the next ">" is judged the same way
        // Every ">" of a run such as ">&>|" writes to the word after the run: it is read
        // for the first one only.
        if (i < run_end_) return i + 1;
        run_end_ = i;
        while (byte(run_end_) == '>' || byte(run_end_) == '&' || byte(run_end_) == '|')
            ++run_end_;
        // The file's name ends at the line feed, where the next command begins. Read on
        // across the line feed, to white space or a separator only, it may name a
        // dangerous file too; either one sets the mark, so stopping early loses none.
        if (std::string target = redirect_target(run_end_, true); !target.empty())
            out_.outputs.push_back({out_.commands.size(), std::move(target)});
        for (const bool at_line_feed : {true, false}) {
            const std::string target = redirect_target(run_end_, at_line_feed);
            if (!target.empty() && is_dangerous_write_target(target)) out_.dangerous_redirect = true;
            if (!target.empty() && is_approval_write_target(target)) out_.approval_redirect = true;
        }
        return i + 1;  // the target is read again as an ordinary word
    }

    // Windows' null device as a redirection's target in a Windows shell, "NUL" or
    // PowerShell's "$null" in any letter case, whole: the byte offset after it, or k when
    // there is none.
    std::size_t windows_null_device(std::size_t k) const {
        for (std::string_view device : {std::string_view("nul"), std::string_view("$null")}) {
            const std::size_t end = k + device.size();
            if (end > line_.size() || base::to_lowercase(line_.substr(k, device.size())) != device) continue;
            if (end == line_.size()) return end;
            char32_t c = 0;
            char_at(end, c);
            if (ends_redirect_target(c) || c == U'\n' || c == U')' || c == U'}') return end;
        }
        return k;
    }

    // The file a ">" writes to, read without consuming anything from the end of the run of
    // ">", "&" and "|" it begins; it ends at white space, "&", ";", "<", ">", "|", the end
    // of the line and, when asked, the line feed.
    std::string redirect_target(std::size_t run_end, bool at_line_feed) const {
        std::size_t k = skip_blanks(run_end);
        std::string target;
        char32_t quote = 0;
        while (k < line_.size()) {
            char32_t c = 0;
            const std::size_t n = char_at(k, c);
            if (quote != 0) {
                if (quote_mark(c) == quote) {
                    quote = 0;
                } else {
                    target.append(line_, k, n);
                }
            } else if (quote_mark(c) != 0) {
                quote = quote_mark(c);
            } else if (ends_redirect_target(c) || (at_line_feed && c == U'\n')) {
                break;
            } else {
                target.append(line_, k, n);
            }
            k += n;
        }
        return target;
    }

    std::string_view line_;
    ShellSyntax syntax_;
    std::vector<std::size_t>* continued_;
    SplitLine out_;
    char32_t quote_ = 0;
    std::string word_;
    bool started_ = false;
    std::vector<std::string> words_;
    std::vector<Range> received_;                  // words_ handed on by a parameter's value
    std::vector<std::vector<Range>> received_of_;  // the same of each command of out_
    static constexpr std::size_t long_command = 64;
    bool reserved_ = false;
    bool quoted_ = false;          // the word being read holds a quote or an escape
    bool drop_next_word_ = false;  // after "function"
    std::size_t subshells_ = 0;    // POSIX subshells open outside every group
    bool here_word_ = false;       // the next word is what the command reads
    bool operator_comment_ = false;  // in a comment after "|", "&&" or "||"
    bool comment_piped_ = false;     // the pipe that waits for the comment's end
    struct HereDocument {
        std::string end;
        bool tabs = false;
        std::size_t command = 0;
    };
    std::vector<HereDocument> here_documents_;  // to read after the line's line feed
    std::size_t word_parens_ = 0;  // "(" read as characters of the command's words
    std::size_t at_ = 0;  // the byte being read
    bool pending_piped_ = false;
    bool after_operator_ = false;  // "|", "&&" or "||", and no word since
    std::size_t run_end_ = 0;      // where the last run of ">", "&" and "|" before a target ends
    std::vector<Frame> frames_;
};

struct PrefixRule {
    std::string_view name;
    std::span<const std::string_view> short_values;
    std::span<const std::string_view> long_values;
    std::size_t operands;
    // Options that run a command line or write a file of their own.
    std::span<const std::string_view> acting_short = {};
    std::span<const std::string_view> acting_long = {};
};

const PrefixRule prefix_rules[] = {
    {"env", t::env_short_values, t::env_long_values, 0, t::env_acting_short, t::env_acting_long},
    {"time", t::time_short_values, t::time_long_values, 0, t::time_acting_short, t::time_acting_long},
    {"exec", t::exec_short_values, {}, 0},
    {"nice", t::nice_short_values, t::nice_long_values, 0},
    {"nohup", {}, {}, 0},
    {"setsid", {}, {}, 0},
    {"ionice", t::ionice_short_values, t::ionice_long_values, 0},
    {"stdbuf", t::stdbuf_short_values, t::stdbuf_long_values, 0},
    {"timeout", t::timeout_short_values, t::timeout_long_values, 1},
    {"command", {}, {}, 0},
};

const PrefixRule* find_prefix(std::string_view name) {
    for (const PrefixRule& rule : prefix_rules) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

// How many words an option of a prefix program takes, its value included.
std::size_t option_words(const PrefixRule& rule, std::string_view option) {
    if (option.starts_with("--")) {
        std::string_view name = option.substr(0, option.find('='));
        if (in(rule.long_values, name)) return option.contains('=') ? 1 : 2;
        return 1;
    }
    std::string_view letters = option.substr(1);
    for (std::size_t k = 0; k < letters.size(); ++k) {
        if (in(rule.short_values, letters.substr(k, 1))) return k + 1 == letters.size() ? 2 : 1;
    }
    return 1;
}

// Whether an option of a prefix program runs a command line or writes a file: a long
// option, also cut short, or the value-taking letter that ends a short cluster.
bool option_acts(const PrefixRule& rule, std::string_view option) {
    if (option.starts_with("--")) return names_long_option(option, rule.acting_long);
    std::string_view letters = option.substr(1);
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const std::string_view letter = letters.substr(k, 1);
        if (in(rule.short_values, letter)) return in(rule.acting_short, letter);
    }
    return false;
}

}  // namespace

namespace rules {

bool is_assignment(std::string_view word) {
    auto eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    for (char c : word.substr(0, eq)) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

GitCommand git_command(Words args) {
    GitCommand git;
    std::size_t i = 0;
    while (i < args.size() && is_option(args[i])) {
        const std::string_view option = args[i];
        const std::string_view name = option.substr(0, option.find('='));
        if (in(t::git_stopping_options, name)) return {{}, git.acting_option};
        if (in(t::git_acting_options, name)) git.acting_option = true;
        i += in(t::git_value_options, option) ? 2 : 1;  // "--git-dir DIR", but "--git-dir=DIR"
    }
    git.args = args.subspan(std::min(i, args.size()));
    return git;
}

PrefixWalk walk_command_prefixes(Words words, NameForm form) {
    PrefixWalk walk;
    std::size_t i = 0;
    const std::size_t n = words.size();
    while (i < n) {
        if (is_assignment(words[i])) {
            walk.assignment = true;
            ++i;
            continue;
        }
        const std::string name = program_name(words[i], form);
        const PrefixRule* rule = find_prefix(name);
        if (rule == nullptr) break;
        if (name == "command" && (i + 1 == n || words[i + 1] == "-v" || words[i + 1] == "-V")) break;
        ++i;
        while (i < n && is_option(words[i])) {
            if (words[i] == "--") {
                ++i;
                break;
            }
            if (option_acts(*rule, words[i])) walk.acting_option = true;
            i += option_words(*rule, words[i]);
        }
        i = std::min(n, i + rule->operands);
    }
    walk.program = std::min(i, n);
    return walk;
}

}  // namespace rules

SplitLine split_command_line(std::string_view line, ShellSyntax syntax) {
    return Splitter(line, syntax).run();
}

std::vector<std::size_t> rules::continued_line_feeds(std::string_view text, ShellSyntax syntax) {
    std::vector<std::size_t> continued;
    Splitter(text, syntax, &continued).run();
    return continued;
}

std::vector<std::string> strip_command_prefixes(std::span<const std::string> words, NameForm form) {
    auto walk = walk_command_prefixes(words, form);
    return {words.begin() + static_cast<std::ptrdiff_t>(walk.program), words.end()};
}

}  // namespace qv::agents
