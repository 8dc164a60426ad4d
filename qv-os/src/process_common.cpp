// What both systems share of child processes: pipe ends, exit statuses as text (a negative code
// in hex), and Windows command lines: the program always quoted, backslashes doubled before a
// quote (or, for a program with rules of its own, the arguments as they are), and a batch file
// run by cmd /s /c with any argument refused that cmd would expand or split whatever the
// quoting.

#include "qv-base/format.h"
#include "qv-base/json_writer.h"
#include "qv-os/process.h"

#include <cstdio>

namespace qv::os {

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

qv::base::Result<std::string> PipeReader::read_to_end() {
    std::string out;
    char buf[65536];
    for (;;) {
        auto n = read(buf);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return out;
        out.append(buf, *n);
    }
}

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

std::string ExitStatus::to_string() const {
    if (!code) return qv::base::format("signal: {}", signal);
    if (*code < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(static_cast<std::uint32_t>(*code)));
        return qv::base::format("exit code: 0x{}", hex);
    }
    return qv::base::format("exit code: {}", *code);
}

namespace {

// Blanks and tabs separate arguments; line feeds and vertical tabs are quoted too, so
// that no reader of the line splits there.
bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

void append_quoted(std::string& out, std::string_view arg) {
    if (!needs_quotes(arg)) {
        out += arg;
        return;
    }
    out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // n backslashes before a quote are read back from 2n + 1 of them and \".
            out.append(2 * backslashes + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Before the closing quote every backslash is doubled, so the quote stays a quote.
    out.append(2 * backslashes, '\\');
    out += '"';
}

// The program, then each argument after a blank, written by `append`.
template <typename Append>
qv::base::Result<std::string> command_line_of(std::string_view program, std::span<const std::string> args,
                                              Append append) {
    if (program.find('"') != std::string_view::npos) {
        return qv::base::fail(qv::base::format("{} holds a double quote", program));
    }
    if (program.find('\0') != std::string_view::npos) {
        return qv::base::fail(qv::base::format("{} holds a NUL character", program));
    }
    // The first word is read up to the next quote with no escapes at all, so the program
    // is always quoted and can hold anything but a quote.
    std::string out = "\"";
    out += program;
    out += '"';
    for (const std::string& arg : args) {
        if (arg.find('\0') != std::string::npos) {
            return qv::base::fail("an argument holds a NUL character");
        }
        out += ' ';
        append(out, arg);
    }
    return out;
}

}  // namespace

qv::base::Result<std::string> windows_command_line(std::string_view program,
                                                   std::span<const std::string> args) {
    return command_line_of(program, args, append_quoted);
}

qv::base::Result<std::string> windows_verbatim_command_line(std::string_view program,
                                                            std::span<const std::string> args) {
    return command_line_of(program, args, [](std::string& out, std::string_view arg) { out += arg; });
}

namespace {

std::string json_text(std::string_view text) {
    std::string out;
    qv::base::json::Writer writer(out);
    writer.string(text);
    return out;
}

// What cmd.exe expands in a command line whether quoted or not, and what ends or splits
// it: no quoting passes these through unchanged.
bool unsafe_for_cmd(std::string_view arg) {
    for (char c : arg) {
        auto u = static_cast<unsigned char>(c);
        if (c == '%' || c == '"' || (u < 0x20 && c != '\t') || u == 0x7f) return true;
    }
    return false;
}

// Blanks and the separators by which a batch file's %1 splits, and cmd's operators.
bool needs_cmd_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t,;=&|<>^()") != std::string_view::npos;
}

}  // namespace

qv::base::Result<std::string> windows_batch_command_line(std::string_view cmd, std::string_view script,
                                                         std::span<const std::string> args) {
    if (script.find_first_of("%\"") != std::string_view::npos) {
        return qv::base::fail(
            qv::base::format("this path cannot be passed safely to a batch file: {}", json_text(script)));
    }
    // /s: cmd takes the text after /c without its first and last quote, as it stands.
    std::string out = "\"";
    out += cmd;
    out += "\" /d /e:on /v:off /s /c \"\"";
    out += script;
    out += '"';
    for (const std::string& arg : args) {
        if (unsafe_for_cmd(arg)) {
            return qv::base::fail(qv::base::format(
                "this argument cannot be passed safely to a batch file: {}", json_text(arg)));
        }
        out += ' ';
        if (!needs_cmd_quotes(arg)) {
            out += arg;
            continue;
        }
        out += '"';
        out += arg;
        // The script hands "%1" or "%*" on to programs that read their command line by
        // CommandLineToArgvW's rules, where a backslash before the closing quote would
        // escape it.
        std::size_t trailing = 0;
        while (trailing < arg.size() && arg[arg.size() - 1 - trailing] == '\\')
            ++trailing;
        out.append(trailing, '\\');
        out += '"';
    }
    out += '"';
    return out;
}

}  // namespace qv::os
