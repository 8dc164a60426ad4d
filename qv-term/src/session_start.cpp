// spawn_shell: the size, the command, its environment and start folder, the start on a
// new pseudo-console, the emulator and the session's threads.

#include "session_start.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "qv-os/env.h"
#include "qv-os/thread.h"
#include "session_state.h"

#include <algorithm>
#include <system_error>

namespace qv::term {

using qv::base::format;

// spawn_shell turns the options into a running terminal session, and the helpers in detail each
// work out one part of its input. The clamped grid sizes the pseudo-console, the emulator and the
// shared state alike; the environment pairs are built before the shell is chosen, since
// default_shell looks in them. Failures come back as a SpawnError, whose text names the program
// only when the start itself failed. The detached threads reach the session through a weak pointer
// or the input channel, so none of them keeps it alive.
std::string SpawnError::message() const {
    if (kind == Kind::start) return format("cannot start {}: {}", label, cause);
    return format("cannot open a pty: {}", cause);
}

namespace detail {

GridSize clamp_grid(GridSize size) {
    size.columns = std::max<std::uint16_t>(size.columns, 2);
    size.rows = std::max<std::uint16_t>(size.rows, 1);
    return size;
}

namespace {

std::uint16_t pixels(std::uint16_t cells, std::uint16_t cell) {
    // The product is taken in 32 bits, where even 65535 x 65535 = 4294836225 fits. 120 cells of 9
    // pixels give 1080; 5000 cells of 20 make 100000 and give 65535, where a plain cast would wrap
    // to 34464.
    std::uint32_t product = std::uint32_t(cells) * cell;
    return product > 0xFFFF ? std::uint16_t(0xFFFF) : static_cast<std::uint16_t>(product);
}

// Windows takes Path and PATH for one variable, other systems for two. Pairs and removals are both
// compared here, so the two lists follow one rule.
bool same_env_name(std::string_view a, std::string_view b) {
#ifdef _WIN32
    return qv::base::equal_ignoring_ascii_case(a, b);
#else
    return a == b;
#endif
}

bool is_folder(const std::filesystem::path& path) {
    // The overload with an error code makes a missing or unreadable path count as no folder
    // instead of throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

PtySize pty_size_for(GridSize size) {
    return PtySize{size.rows, size.columns, pixels(size.columns, size.cell_width),
                   pixels(size.rows, size.cell_height)};
}

std::vector<std::pair<std::string, std::string>> session_env(
    const std::vector<std::pair<std::string, std::string>>& profile_pairs) {
    // The session's own pairs must stay in front: prepared_env_value searches from the back, so a
    // profile's TERM=xterm is found before the xterm-256color set here.
    std::vector<std::pair<std::string, std::string>> out = {
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
        {"TERM_PROGRAM", "Tolvane"},
        {"TERM_PROGRAM_VERSION", "0.1.0"},
    };
    out.insert(out.end(), profile_pairs.begin(), profile_pairs.end());
    return out;
}

std::optional<std::string> prepared_env_value(std::string_view name, const std::vector<std::string>& removals,
                                              const std::vector<std::pair<std::string, std::string>>& pairs,
                                              const EnvReader& inherited) {
    // Searched from the back, so with A=1 followed by A=2 the answer is 2.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (same_env_name(it->first, name)) return it->second;
    }
    // Removals are looked at only after the pairs: a name both removed and set keeps its set
    // value, and a removal hides just the inherited one.
    for (const std::string& removed : removals) {
        if (same_env_name(removed, name)) return std::nullopt;
    }
    return inherited(name);
}

std::string default_shell(const std::vector<std::string>& removals,
                          const std::vector<std::pair<std::string, std::string>>& pairs,
                          const EnvReader& inherited) {
#ifdef _WIN32
    const char* variable = "ComSpec";
    const char* fallback = "cmd.exe";
#else
    const char* variable = "SHELL";
    const char* fallback = "/bin/sh";
#endif
    // The lookup uses the environment the program will get, not this process's own, so a profile
    // that sets the variable also picks the shell, and one that removes it gets the fallback.
    auto value = prepared_env_value(variable, removals, pairs, inherited);
    return value && !value->empty() ? *value : fallback;
}

std::filesystem::path start_folder(const std::optional<std::filesystem::path>& cwd,
                                   const PathReader& env_path) {
    if (cwd && is_folder(*cwd)) return *cwd;
    auto home = env_path("HOME");
    // The branch turns on whether HOME is set, not on whether it is usable: a HOME naming a
    // deleted folder goes on to the root without a look at USERPROFILE.
    if (home) {
        if (is_folder(*home)) return *home;
    } else if (auto profile = env_path("USERPROFILE"); profile && is_folder(*profile)) {
        return *profile;
    }
#ifdef _WIN32
    return std::filesystem::path(L"C:\\");
#else
    return std::filesystem::path("/");
#endif
}

}  // namespace detail

SpawnResult spawn_shell(SpawnOptions options, const TerminalOptions& terminal, Waker waker) {
    return spawn_shell(std::move(options), terminal, std::move(waker), SessionSetup{});
}

SpawnResult spawn_shell(SpawnOptions options, const TerminalOptions& terminal, Waker waker,
                        const SessionSetup& setup) {
    using detail::SessionState;
    auto open_failed = [](std::string cause) {
        return std::unexpected(SpawnError{SpawnError::Kind::open_pty, {}, std::move(cause)});
    };

    // 1-2: the size and the pseudo-console.
    const GridSize grid = detail::clamp_grid(options.size);
    std::shared_ptr<PtySpawner> spawner = setup.spawner ? setup.spawner : native_pty_spawner();
    auto pty = spawner->open(detail::pty_size_for(grid));
    if (!pty) return open_failed(pty.error().message);

    // 3-5: the command, its environment and its start folder.
    PtyCommand command;
    // Both environment lists are filled before the program is chosen, because default_shell reads
    // them from the command. options.env_remove is moved from here on and must not be read again.
    command.env_remove = std::move(options.env_remove);
    command.env_set = detail::session_env(options.env);
    const detail::EnvReader inherited = [](std::string_view name) { return qv::os::env_var(name); };
    std::string label;
    if (options.argv.empty()) {
        command.program = detail::default_shell(command.env_remove, command.env_set, inherited);
        label = "the default shell";
    } else {
        command.program = options.argv.front();
        // The first argument is the program and the rest are its arguments: {"git", "log", "-1"}
        // runs git with {"log", "-1"}. The branch above ensures that argv has a first element.
        command.args.assign(options.argv.begin() + 1, options.argv.end());
        label = options.argv.front();
    }
    command.cwd =
        detail::start_folder(options.cwd, [](std::string_view name) { return qv::os::env_path(name); });

    // 6-8: the start, in a job when the system allows one; then the reader and writer.
    auto started = (*pty)->start(command);
    if (!started) return std::unexpected(SpawnError{SpawnError::Kind::start, label, started.error().message});
    // Both ends are taken while pty is still held here; further down it moves into the state and
    // this local is left empty.
    auto reader = (*pty)->reader();
    if (!reader) return open_failed(reader.error().message);
    auto writer = (*pty)->writer();
    if (!writer) return open_failed(writer.error().message);
    std::shared_ptr<PtyChild> child = std::move(started->child);
    const std::optional<std::uint32_t> pid = child->pid();

    // 9-10: the shared state and the emulator.
    TerminalConfig config;
    config.rows = grid.rows;
    config.columns = grid.columns;
    // The limit is applied in 64 bits before narrowing, so a huge setting ends at max_scrollback
    // and is not cut to its low bits where size_t is smaller.
    config.scrollback =
        static_cast<std::size_t>(std::min<std::uint64_t>(terminal.scrollback, max_scrollback));
    switch (terminal.cursor_shape) {
        case qv::config::CursorShape::block:
            config.cursor_shape = CursorShape::block;
            break;
        case qv::config::CursorShape::beam:
            config.cursor_shape = CursorShape::beam;
            break;
        case qv::config::CursorShape::underline:
            config.cursor_shape = CursorShape::underline;
            break;
    }
    config.kitty_keyboard = terminal.kitty_keyboard;
    // The emulator gets the clipboard rule here, and the listener gets the same setting through
    // terminal and checks it again before it passes an event on.
    switch (terminal.osc52) {
        case qv::config::Osc52::off:
            config.clipboard = ClipboardAccess::none;
            break;
        case qv::config::Osc52::write:
            config.clipboard = ClipboardAccess::store;
            break;
        case qv::config::Osc52::read_write:
            config.clipboard = ClipboardAccess::store_and_load;
            break;
    }
    auto [event_tx, event_rx] = qv::base::unbounded_channel<TerminalEvent>();
    auto [input_tx, input_rx] = qv::base::unbounded_channel<std::string>();
    auto [color_tx, color_rx] = qv::base::unbounded_channel<detail::ColorQuery>();
    auto state = std::make_shared<SessionState>(std::move(config), std::move(event_tx), std::move(event_rx),
                                                std::move(input_tx), std::move(color_tx), std::move(color_rx),
                                                grid, terminal, std::move(waker));
    state->child_pid = pid;
    // Kept also without a process id, when the spawner has one: releasing the session
    // then still ends what the program started (no reaper can start without an id).
    state->job = std::move(started->job);
    // The state keeps only a weak pointer; the strong one goes into the wait thread's body, so the
    // child object lives until that wait returns, even when the session is gone earlier.
    state->child = child;
    state->reaper_grace = setup.reaper_grace;
    state->pty = std::move(*pty);

    // 11: the threads, each detached. Whatever was started ends on its own once the state
    // built here goes.
    const std::string base = pid ? format("pty-{}", *pid) : std::string("pty");
    // The reader and wait threads get this weak pointer. With a strong one a thread blocked in a
    // read or a wait would keep the session alive after its last handle is gone.
    std::weak_ptr<SessionState> weak = state;
    std::shared_ptr<PtyWriter> shared_writer = std::move(*writer);
    std::shared_ptr<PtyReader> shared_reader = std::move(*reader);
    // The flag is shared apart from the state, so the wait thread can still set it, and a reaper
    // still read it, after the state is destroyed.
    auto exited = state->exited;
    auto start = [&](const char* suffix, std::function<void()> body) -> qv::base::Status {
        // For process 42 the names are pty-42-write, pty-42-read and pty-42-wait; without an id
        // they begin with plain pty. The reader also gets the base, to name its parser thread.
        auto thread = qv::os::start_thread(base + suffix, std::move(body));
        if (!thread) return qv::base::fail(thread.error());
        thread->detach();
        return {};
    };
    // The writer holds no pointer to the session. It ends when the input channel's senders, kept
    // in the state and its listener, are gone and recv gives nothing more.
    if (auto ok = start("-write", [shared_writer,
                                   rx = std::move(input_rx)] { detail::run_pty_writer(*shared_writer, rx); });
        !ok)
        return open_failed(ok.error().message);
    if (auto ok = start("-read", [shared_reader, weak, base] { detail::run_pty_reader(*shared_reader, weak, base); });
        !ok)
        return open_failed(ok.error().message);
    if (auto ok = start("-wait", [child, exited, weak] { detail::run_pty_wait(*child, *exited, weak); }); !ok)
        return open_failed(ok.error().message);
    return TerminalSession(std::move(state));
}

}  // namespace qv::term
