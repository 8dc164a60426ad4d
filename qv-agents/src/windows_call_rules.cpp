// The .NET and COM calls of a line of PowerShell, read from the text itself: a shell's
// reading splits a call's arguments into words of their own, or into a command of their
// own (PowerShell's reading of "(...)"), where the call no longer has them. Each call
// ("[IO.File]::WriteAllText(path, text)", "$fso.CopyFile(a, b)", "$mail.Send()") is the
// twin of the command it does the work of, and gets that command's reason: a write into
// a dangerous file deletes data as a redirection into it does, a copy over one as cp
// does, a key in the machine's part of the registry needs administrator rights as reg add
// there does; and a call that starts a process runs a command line, judged as such.

#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"

#include <unordered_map>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

constexpr std::size_t no_offset = std::string_view::npos;

// How far back a call's object is read ("[Microsoft.Win32.Registry]::LocalMachine.
// OpenSubKey('x', $true)"): enough for any object written by hand, and a bound on the
// work a line of many calls asks for.
constexpr std::size_t longest_object = 512;

// The arguments read of a call: no rule looks past its third.
constexpr std::size_t arguments_read = 3;

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// PowerShell's typographic quote marks, as the bytes of their UTF-8 form after E2 80.
char typographic_quote(std::string_view text, std::size_t i) {
    if (i + 2 >= text.size() || text[i] != '\xE2' || text[i + 1] != '\x80') return 0;
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if (third >= 0x98 && third <= 0x9B) return '\'';
    if (third >= 0x9C && third <= 0x9E) return '"';
    return 0;
}

// The quote mark that opens at i (n bytes long), or 0.
char quote_at(std::string_view text, std::size_t i, std::size_t& n) {
    n = 1;
    if (text[i] == '\'' || text[i] == '"') return text[i];
    const char typographic = typographic_quote(text, i);
    if (typographic != 0) n = 3;
    return typographic;
}

// The offset after the quoted text that opens at i: '' and "" stand for a quote mark
// inside, and a backtick escapes inside double quotes; the text's end when unclosed.
std::size_t after_quote(std::string_view text, std::size_t i) {
    std::size_t n = 1;
    const char quote = quote_at(text, i, n);
    std::size_t k = i + n;
    while (k < text.size()) {
        if (quote == '"' && text[k] == '`') {
            k += 2;
            continue;
        }
        std::size_t m = 1;
        if (quote_at(text, k, m) == quote) {
            std::size_t next = 1;
            if (k + m < text.size() && quote_at(text, k + m, next) == quote) {
                k += m + next;  // a doubled quote mark
                continue;
            }
            return k + m;
        }
        k += m;
    }
    return text.size();
}

// A text whose parentheses outside quotes are paired.
class PairedText {
  public:
    explicit PairedText(std::string_view text) : text_(text), lower_(ascii_lowered(text)) {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = 1;
            if (quote_at(text, i, n) != 0) {
                i = after_quote(text, i);
            } else if (text[i] == '`') {
                i += 2;
            } else {
                if (text[i] == '(') {
                    open.push_back(i);
                    calls_.push_back(i);
                } else if (text[i] == ')' && !open.empty()) {
                    pairs_.emplace_back(open.back(), i);
                    by_close_.emplace_back(i, open.back());
                    open.pop_back();
                }
                ++i;
            }
        }
        std::sort(pairs_.begin(), pairs_.end());
    }

    std::string_view text() const { return text_; }
    std::string_view lower() const { return lower_; }
    // The offsets of the opening parentheses, in order.
    std::span<const std::size_t> openings() const { return calls_; }

    // The closing parenthesis of the one that opens at `open`, or no_offset.
    std::size_t closing(std::size_t open) const {
        const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair(open, std::size_t{0}));
        return it != pairs_.end() && it->first == open ? it->second : no_offset;
    }

    // The opening parenthesis of the one that closes at `close`, or no_offset.
    std::size_t opening(std::size_t close) const {
        // Closed in the order of the text, so already sorted by their closing offset.
        const auto it =
            std::lower_bound(by_close_.begin(), by_close_.end(), std::pair(close, std::size_t{0}));
        return it != by_close_.end() && it->first == close ? it->second : no_offset;
    }

  private:
    std::string_view text_;
    std::string lower_;
    std::vector<std::size_t> calls_;
    std::vector<std::pair<std::size_t, std::size_t>> pairs_;
    std::vector<std::pair<std::size_t, std::size_t>> by_close_;
};

// One argument as written and as PowerShell gives it: quotes removed, '' and "" as one
// quote mark, a backtick's escape undone.
struct Argument {
    std::string value;
    bool quoted = false;
};

Argument argument_value(std::string_view written) {
    while (!written.empty() && (written.front() == ' ' || written.front() == '\t'))
        written.remove_prefix(1);
    while (!written.empty() && (written.back() == ' ' || written.back() == '\t'))
        written.remove_suffix(1);
    std::size_t n = 1;
    if (written.empty() || quote_at(written, 0, n) == 0 || after_quote(written, 0) != written.size())
        return {std::string(written), false};
    const char quote = quote_at(written, 0, n);
    Argument argument{{}, true};
    std::size_t k = n;
    while (k < written.size()) {
        if (quote == '"' && written[k] == '`' && k + 1 < written.size()) {
            argument.value += written[k + 1];
            k += 2;
            continue;
        }
        std::size_t m = 1;
        if (quote_at(written, k, m) == quote) {
            if (k + m == written.size()) break;
            k += m;  // the first of a doubled pair
            quote_at(written, k, m);
        }
        argument.value.append(written.substr(k, m));
        k += m;
    }
    return argument;
}

// A call found in the text: its name lower-cased, the object it is called on (lower-cased,
// the text before its "." or "::"), and where its parentheses open and close.
struct Call {
    std::string_view name;
    std::string_view object;
    std::size_t open = 0;
    std::size_t close = 0;
};

// The first `count` arguments of a call, split at its commas outside quotes, groups,
// arrays and script blocks. A call that some rule judges, inside an argument, stands there
// with its parentheses empty ("[IO.File]::WriteAllText([IO.File]::Copy(a, b), x)" gives the
// argument "[IO.File]::Copy()"): its own arguments are read when it is judged, and calls
// inside calls are then read once each, not once for every call around them.
std::vector<Argument> call_arguments(const PairedText& paired, const Call& call, std::size_t count,
                                     std::span<const std::size_t> judged_opens) {
    const std::string_view text = paired.text();
    const std::size_t end = call.close == no_offset ? text.size() : call.close;
    std::vector<Argument> arguments;
    std::size_t start = call.open + 1;
    std::string written;  // the current argument's text before `piece`
    std::size_t piece = start;
    int brackets = 0;
    for (std::size_t k = start; k <= end && arguments.size() < count;) {
        std::size_t n = 1;
        if (k == end || (text[k] == ',' && brackets == 0)) {
            if (k > start || k < end) {
                written.append(text.substr(piece, k - piece));
                arguments.push_back(argument_value(written));
            }
            written.clear();
            start = piece = ++k;
        } else if (quote_at(text, k, n) != 0) {
            k = std::min(after_quote(text, k), end);
        } else if (text[k] == '(') {
            const std::size_t close = paired.closing(k);
            if (close == no_offset || close > end) break;  // it runs to the end: no more arguments here
            if (std::binary_search(judged_opens.begin(), judged_opens.end(), k)) {
                written.append(text.substr(piece, k + 1 - piece));
                piece = close;
            }
            k = close + 1;
        } else {
            if (text[k] == '[' || text[k] == '{') ++brackets;
            if ((text[k] == ']' || text[k] == '}') && brackets > 0) --brackets;
            ++k;
        }
    }
    return arguments;
}

// The object a call at `dot` (its "." or the first ":" of "::") is made on: names,
// members, types and groups read backwards.
std::string_view call_object(const PairedText& paired, std::size_t dot) {
    const std::string_view lower = paired.lower();
    const std::size_t stop = dot > longest_object ? dot - longest_object : 0;
    std::size_t k = dot;
    while (k > stop) {
        const char c = lower[k - 1];
        if (c == ')') {
            const std::size_t open = paired.opening(k - 1);
            if (open == no_offset || open < stop) break;
            k = open;
        } else if (is_name_byte(c) || c == '.' || c == ':' || c == '[' || c == ']' || c == '$' || c == '-') {
            --k;
        } else {
            break;
        }
    }
    return lower.substr(k, dot - k);
}

// The names that some rule below looks at.
using CallNames = std::span<const std::string_view>;
constexpr CallNames judged_names[] = {
    t::dotnet_delete_calls,  t::dotnet_admin_calls,  t::dotnet_off_machine_calls,
    t::dotnet_desktop_calls, t::dotnet_send_calls,   t::dotnet_path_writes,
    t::dotnet_copy_writes,   t::com_copy_writes,     t::com_path_writes,
    t::instance_copy_writes, t::dotnet_writer_types, t::registry_writes,
    t::command_line_runners, t::program_starters,    t::single_calls,
    t::shell_window_calls};

bool is_judged_call(std::string_view name) {
    return std::any_of(std::begin(judged_names), std::end(judged_names),
                       [&](CallNames names) { return in(names, name); });
}

// The calls of the text that some rule looks at, in order.
std::vector<Call> judged_calls(const PairedText& paired) {
    const std::string_view lower = paired.lower();
    std::vector<Call> calls;
    for (const std::size_t open : paired.openings()) {
        std::size_t start = open;
        while (start > 0 && is_name_byte(lower[start - 1]))
            --start;
        if (start == open || start == 0) continue;
        const std::string_view name = lower.substr(start, open - start);
        if (!is_judged_call(name)) continue;
        std::size_t dot = start - 1;
        if (lower[dot] == ':') {
            if (dot == 0 || lower[dot - 1] != ':') continue;
            --dot;
        } else if (lower[dot] != '.') {
            continue;
        }
        calls.push_back({name, call_object(paired, dot), open, paired.closing(open)});
    }
    return calls;
}

bool object_is(const Call& call, std::span<const std::string_view> types) {
    return std::any_of(types.begin(), types.end(),
                       [&](std::string_view type) { return call.object.ends_with(type); });
}

// A variable or an expression, not a path written out.
bool is_expression(const Argument& argument) {
    if (argument.quoted || argument.value.empty()) return false;
    const char first = argument.value.front();
    return first == '$' || first == '(' || first == '[' || first == '@';
}

// What writing `arguments[index]` gives: the destination's reason. With `literal`, a
// variable or an expression is passed over (a stream's CopyTo($out) is no file).
Reason written_argument_reason(std::span<const Argument> arguments, std::size_t index, bool literal) {
    if (index >= arguments.size()) return std::nullopt;
    const Argument& target = arguments[index];
    if (literal && is_expression(target)) return std::nullopt;
    return destination_reason(target.value);
}

// Where the text names the registry's hives and opens its keys, found once: the hives
// as .NET names them ("[Microsoft.Win32.Registry]::LocalMachine", "OpenBaseKey(
// 'LocalMachine', ...)"), and the calls that open or create a subkey, with the subkey
// each names (read when first asked for).
class RegistryMentions {
  public:
    explicit RegistryMentions(const PairedText& paired) : paired_(paired) {
        const std::string_view lower = paired.lower();
        for (std::size_t i = 0; i < std::size(t::dotnet_hives); ++i) {
            const std::string_view word = t::dotnet_hives[i];
            for (std::size_t at = lower.find(word); at != std::string_view::npos;
                 at = lower.find(word, at + 1)) {
                const std::size_t end = at + word.size();
                if (at > 0 && std::string_view(":'\"").contains(lower[at - 1]) &&
                    (end == lower.size() || !is_name_byte(lower[end]))) {
                    hives_.emplace_back(at, i);
                }
            }
        }
        std::sort(hives_.begin(), hives_.end());
        for (const std::size_t open : paired.openings()) {
            for (const std::string_view opener : t::registry_key_openers) {
                if (open >= opener.size() && lower.substr(open - opener.size(), opener.size()) == opener) {
                    openers_.push_back({open, opener, std::nullopt});
                }
            }
        }
    }

    // The key that a call on a key writes: the hive named last before it, and the subkey
    // that the last OpenSubKey or CreateSubKey before it opened, with the one this call
    // creates.
    std::optional<std::string> written_key(const Call& call) {
        auto hive = std::lower_bound(hives_.begin(), hives_.end(), std::pair(call.open, std::size_t{0}));
        if (hive == hives_.begin()) return std::nullopt;
        std::string key(t::dotnet_hive_names[std::prev(hive)->second]);
        auto opener = std::lower_bound(openers_.begin(), openers_.end(), call.open,
                                       [](const Opener& o, std::size_t at) { return o.open < at; });
        std::string subkey;
        if (opener != openers_.begin()) {
            Opener& last = *std::prev(opener);
            if (!last.subkey) {
                const std::vector<Argument> arguments =
                    call_arguments(paired_, {last.name, {}, last.open, paired_.closing(last.open)}, 1, {});
                last.subkey = arguments.empty() ? std::string() : arguments.front().value;
            }
            subkey = *last.subkey;
        }
        if (call.name == "createsubkey") {
            const std::vector<Argument> arguments = call_arguments(paired_, call, 1, {});
            if (!arguments.empty()) subkey += (subkey.empty() ? "" : "\\") + arguments.front().value;
        }
        return key + "\\" + subkey;
    }

  private:
    struct Opener {
        std::size_t open;
        std::string_view name;
        std::optional<std::string> subkey;
    };
    const PairedText& paired_;
    std::vector<std::pair<std::size_t, std::size_t>> hives_;
    std::vector<Opener> openers_;
};

// What the calls of one text share: the text, the command lines they start, and what is
// read of the whole text once, when a call first needs it.
struct CallContext {
    const PairedText& paired;
    std::vector<StartedLine>& started;
    std::span<const std::size_t> judged_opens;  // where the judged calls' parentheses open
    std::optional<bool> mail_made;
    std::optional<bool> shell_made;
    std::optional<std::size_t> registry_named_at;
    std::optional<RegistryMentions> registry;

    bool makes_mail() {
        if (!mail_made) mail_made = contains_any(paired.lower(), t::mail_object_texts);
        return *mail_made;
    }

    bool makes_shell() {
        if (!shell_made) shell_made = contains_any(paired.lower(), t::shell_object_texts);
        return *shell_made;
    }

    // Whether the registry's types are named before the offset.
    bool names_registry_before(std::size_t at) {
        if (!registry_named_at) registry_named_at = paired.lower().find(t::registry_type);
        return *registry_named_at < at;
    }

    RegistryMentions& registry_mentions() {
        if (!registry) registry.emplace(paired);
        return *registry;
    }
};

// The arguments joined by spaces, as a program's line.
std::string joined_arguments(std::span<const Argument> arguments) {
    std::string line;
    for (const Argument& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += argument.value;
    }
    return line;
}

// The reason of one call, or the command line it starts (added to `started`).
Reason call_reason(CallContext& context, const Call& call) {
    const PairedText& paired = context.paired;
    std::vector<StartedLine>& started = context.started;
    const std::string_view name = call.name;
    auto arguments = [&] { return call_arguments(paired, call, arguments_read, context.judged_opens); };

    if (in(t::dotnet_delete_calls, name)) return reasons::delete_data;
    if (in(t::dotnet_admin_calls, name)) return reasons::admin;
    if (in(t::dotnet_off_machine_calls, name)) return reasons::off_machine;
    if (in(t::dotnet_desktop_calls, name)) return reasons::desktop;
    if (in(t::shell_window_calls, name) && context.makes_shell()) return reasons::desktop;
    if (in(t::dotnet_send_calls, name)) {
        // SmtpClient's Send(from, to, subject, body) names the addresses.
        const std::vector<Argument> read = arguments();
        const bool addressed = std::any_of(
            read.begin(), read.end(), [](const Argument& a) { return a.quoted && a.value.contains('@'); });
        return addressed || context.makes_mail() ? reasons::mail : reasons::off_machine;
    }
    if (object_is(call, t::dotnet_file_types)) {
        if (in(t::dotnet_path_writes, name)) return written_argument_reason(arguments(), 0, false);
        if (in(t::dotnet_copy_writes, name)) return written_argument_reason(arguments(), 1, false);
    }
    if (in(t::com_copy_writes, name)) return written_argument_reason(arguments(), 1, false);
    if (in(t::com_path_writes, name)) return written_argument_reason(arguments(), 0, false);
    if (name == t::com_text_opener) {
        const std::vector<Argument> read = arguments();
        return read.size() >= 2 && in(t::com_writing_modes, ascii_lowered(read[1].value))
                   ? written_argument_reason(read, 0, false)
                   : std::nullopt;
    }
    if (in(t::instance_copy_writes, name)) return written_argument_reason(arguments(), 0, true);
    if (in(t::dotnet_writer_types, name) || (name == "new" && object_is(call, t::dotnet_writer_type_names))) {
        const std::vector<Argument> read = arguments();
        const bool stream = name == "filestream" || call.object.ends_with("filestream]");
        if (stream &&
            (read.size() < 2 || !contains_any(ascii_lowered(read[1].value), t::file_modes_that_write)))
            return std::nullopt;
        return written_argument_reason(read, 0, true);
    }
    if (name == t::archive_extractor) {
        // ZipFile's ExtractToDirectory(archive, folder[, overwrite]), as Expand-Archive.
        const std::vector<Argument> read = arguments();
        if (read.size() < 2) return std::nullopt;
        if (is_protected_path(read[1].value)) return reasons::delete_data;
        const bool overwrite = read.size() >= 3 && ascii_lowered(read[2].value).contains("true");
        return overwrite ? destination_reason(read[1].value) : std::nullopt;
    }
    if (name == t::environment_setter && object_is(call, t::environment_types)) {
        // The machine's environment needs administrator rights; the user's is a key of the
        // registry that reg add writes too.
        const std::vector<Argument> read = arguments();
        if (read.size() < 3) return std::nullopt;
        const std::string scope = ascii_lowered(read[2].value);
        if (scope.contains(t::machine_scope)) return reasons::admin;
        return scope.contains(t::user_scope) ? registry_write_reason(t::user_environment_key) : std::nullopt;
    }
    if (in(t::registry_writes, name) && context.names_registry_before(call.open)) {
        // Registry.SetValue(key, name, value) names the key; a key's SetValue and
        // CreateSubKey write the key opened before them.
        if (call.object.ends_with(t::registry_static_type)) {
            const std::vector<Argument> read = call_arguments(paired, call, 1, context.judged_opens);
            return read.empty() ? std::nullopt : registry_write_reason(read.front().value);
        }
        const std::optional<std::string> key = context.registry_mentions().written_key(call);
        return key ? registry_write_reason(*key) : std::nullopt;
    }
    // Calls that start a process: its program and arguments make a command line.
    if (name == "start" && object_is(call, t::process_types)) {
        started.push_back({joined_arguments(call_arguments(paired, call, 2, context.judged_opens)), ShellSyntax::command_prompt});
    } else if (in(t::command_line_runners, name) ||
               (name == "create" && call.object.contains(t::process_class))) {
        const std::vector<Argument> read = call_arguments(paired, call, 1, context.judged_opens);
        if (!read.empty()) started.push_back({read.front().value, ShellSyntax::command_prompt});
    } else if (in(t::program_starters, name)) {
        started.push_back({joined_arguments(call_arguments(paired, call, 2, context.judged_opens)), ShellSyntax::command_prompt});
    } else if (name == t::script_adder) {
        const std::vector<Argument> read = call_arguments(paired, call, 1, context.judged_opens);
        if (!read.empty()) started.push_back({read.front().value, ShellSyntax::powershell});
    }
    return std::nullopt;
}

// The quoted texts of the line, as PowerShell gives them.
std::vector<std::string> quoted_texts(std::string_view text) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        if (quote_at(text, i, n) == 0) {
            ++i;
            continue;
        }
        const std::size_t end = after_quote(text, i);
        texts.push_back(argument_value(text.substr(i, end - i)).value);
        i = end;
    }
    return texts;
}

// The value given to a member ("$psi.FileName = 'cmd'") or a hashtable's key ("@{FileName
// = 'cmd'}"), or none.
std::optional<std::string> member_value(std::string_view text, std::string_view lower,
                                        std::string_view member) {
    for (std::size_t at = lower.find(member); at != std::string_view::npos; at = lower.find(member, at + 1)) {
        std::size_t k = at + member.size();
        if (k < lower.size() && is_name_byte(lower[k])) continue;
        if (at > 0 && !std::string_view(". \t{;").contains(lower[at - 1])) continue;
        while (k < lower.size() && lower[k] == ' ')
            ++k;
        if (k >= lower.size() || lower[k] != '=' || (k + 1 < lower.size() && lower[k + 1] == '=')) continue;
        ++k;
        while (k < lower.size() && lower[k] == ' ')
            ++k;
        std::size_t n = 1;
        std::size_t end = k;
        if (k < text.size() && quote_at(text, k, n) != 0) {
            end = after_quote(text, k);
        } else {
            while (end < text.size() && !std::string_view("; }\n").contains(text[end]))
                ++end;
        }
        return argument_value(text.substr(k, end - k)).value;
    }
    return std::nullopt;
}

// A process started from its start information's members: the program and its arguments,
// or the verb RunAs, which elevates it.
Reason start_information_reason(std::string_view text, std::string_view lower,
                                std::vector<StartedLine>& started) {
    if (const std::optional<std::string> verb = member_value(text, lower, t::start_verb_member)) {
        if (in(t::elevating_verbs, ascii_lowered(*verb))) return reasons::admin;
    }
    if (const std::optional<std::string> program = member_value(text, lower, t::start_program_member)) {
        std::string line = *program;
        if (const std::optional<std::string> arguments = member_value(text, lower, t::start_arguments_member))
            line += ' ' + *arguments;
        started.push_back({std::move(line), ShellSyntax::command_prompt});
    }
    return std::nullopt;
}

// Whether the hashtable literal that opens at `open` ("@{" at open - 1) gives a web request
// a body or a method other than GET or HEAD: its keys name the parameters.
bool splat_sends(std::string_view text, std::string_view lower, std::size_t open) {
    std::size_t k = open + 1;
    int depth = 0;
    while (k < lower.size()) {
        std::size_t n = 1;
        if (quote_at(text, k, n) != 0) {
            k = after_quote(text, k);
            continue;
        }
        const char c = lower[k];
        if (c == '{' || c == '(') ++depth;
        if ((c == '}' || c == ')') && depth-- == 0) return false;
        if (depth == 0 && is_name_byte(c) && !is_name_byte(lower[k - 1])) {
            std::size_t end = k;
            while (end < lower.size() && is_name_byte(lower[end]))
                ++end;
            const std::string key = "-" + std::string(lower.substr(k, end - k));
            std::size_t eq = end;
            while (eq < lower.size() && lower[eq] == ' ')
                ++eq;
            if (eq < lower.size() && lower[eq] == '=') {
                if (names_any_parameter(key, t::web_request_body_options)) return true;
                if (names_any_parameter(key, t::web_request_method_options)) {
                    std::size_t v = eq + 1;
                    while (v < lower.size() && lower[v] == ' ')
                        ++v;
                    std::size_t value_end = v;
                    if (v < text.size() && quote_at(text, v, n) != 0) {
                        value_end = after_quote(text, v);
                    } else {
                        while (value_end < lower.size() && lower[value_end] != ';' &&
                               lower[value_end] != '}' && lower[value_end] != ' ' && lower[value_end] != '\n')
                            ++value_end;
                    }
                    const std::string method =
                        ascii_lowered(argument_value(text.substr(v, value_end - v)).value);
                    if (method != "get" && method != "head") return true;
                }
            }
            k = end;
            continue;
        }
        ++k;
    }
    return false;
}

// A web cmdlet given its parameters by splatting ("Invoke-RestMethod @p"): it sends data
// off this machine when the hashtable assigned to the variable on the line gives it a body
// or a method other than GET or HEAD, and when the line does not show that hashtable whole
// (assigned elsewhere, or changed after its literal). The text is read once: its
// statements' words, the variables splatted into a web cmdlet, and each variable's
// assignments.
bool splatted_request_sends(std::string_view text, std::string_view lower) {
    struct Assignments {
        std::optional<std::size_t> literal;  // the "{" of its one hashtable literal
        bool other = false;                  // assigned otherwise, or changed
    };
    std::unordered_map<std::string_view, Assignments> variables;
    std::vector<std::string_view> splatted;
    bool web = false;  // the statement so far names a web cmdlet
    const auto name_end = [&](std::size_t k) {
        while (k < lower.size() && is_name_byte(lower[k]))
            ++k;
        return k;
    };
    const auto skip_blanks = [&](std::size_t k) {
        while (k < lower.size() && (lower[k] == ' ' || lower[k] == '\t'))
            ++k;
        return k;
    };
    for (std::size_t i = 0; i < lower.size();) {
        const char c = lower[i];
        std::size_t n = 1;
        if (quote_at(text, i, n) != 0) {
            i = after_quote(text, i);
        } else if (std::string_view(";|&\n(){}").contains(c)) {
            web = false;
            ++i;
        } else if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '@' && i + 1 < lower.size() && is_name_byte(lower[i + 1])) {
            const std::size_t end = name_end(i + 1);
            // A splat stands alone ("@p"); "@file.json" is curl's file, an address is no splat.
            const bool alone = (i == 0 || lower[i - 1] == ' ' || lower[i - 1] == '\t') &&
                               (end == lower.size() || std::string_view(" \t;|&\n)}").contains(lower[end]));
            if (web && alone) splatted.push_back(lower.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '$' && i + 1 < lower.size() && is_name_byte(lower[i + 1])) {
            const std::size_t end = name_end(i + 1);
            Assignments& variable = variables[lower.substr(i + 1, end - i - 1)];
            const std::size_t k = skip_blanks(end);
            if (k < lower.size() &&
                (lower[k] == '.' || lower[k] == '[' || lower.substr(k).starts_with("+="))) {
                variable.other = true;
            } else if (k < lower.size() && lower[k] == '=' && !lower.substr(k).starts_with("==")) {
                std::size_t v = skip_blanks(k + 1);
                if (lower.substr(v).starts_with(t::ordered_cast)) v += t::ordered_cast.size();
                if (lower.substr(v).starts_with("@{") && !variable.literal) {
                    variable.literal = v + 1;
                } else {
                    variable.other = true;
                }
            }
            i = end;
        } else {
            std::size_t end = i;
            while (end < lower.size() && !std::string_view(" \t;|&\n(){}'\"").contains(lower[end]))
                ++end;
            const std::string name = program_name(lower.substr(i, end - i));
            web = web || in(t::web_request_programs, name) || in(t::web_request_aliases, name);
            i = std::max(end, i + 1);
        }
    }
    for (const std::string_view name : splatted) {
        const auto it = variables.find(name);
        if (it == variables.end() || it->second.other || !it->second.literal) return true;
        if (splat_sends(text, lower, *it->second.literal)) return true;
    }
    return false;
}

}  // namespace

WindowsCalls rules::windows_calls(std::string_view text) {
    WindowsCalls found;
    std::string lowered;
    std::string_view lower;
    std::optional<PairedText> paired;
    if (text.contains('(')) {
        paired.emplace(text);
        lower = paired->lower();
        const std::vector<Call> calls = judged_calls(*paired);
        std::vector<std::size_t> opens;
        opens.reserve(calls.size());
        for (const Call& call : calls)
            opens.push_back(call.open);
        CallContext context{*paired, found.started_lines, opens, {}, {}, {}, {}};
        for (const Call& call : calls) {
            if (Reason reason = call_reason(context, call)) {
                found.reason = reason;
                return found;
            }
        }
    } else {
        lowered = ascii_lowered(text);
        lower = lowered;
    }
    if (contains_any(lower, t::process_class_texts) && contains_any(lower, t::process_creation_texts)) {
        // WMI's Win32_Process Create runs its command line, given in quotes
        // ("-Arguments @{CommandLine='...'}", "-ArgumentList '...'").
        for (std::string& quoted : quoted_texts(text))
            found.started_lines.push_back({std::move(quoted), ShellSyntax::command_prompt});
    }
    if (lower.contains(t::start_member_mark))
        found.reason = start_information_reason(text, lower, found.started_lines);
    if (!found.reason && lower.contains('@') && splatted_request_sends(text, lower))
        found.reason = reasons::off_machine;
    return found;
}

}  // namespace qv::agents
