// The screen context of a dictation aimed at an agent, when capture is on: the desktop
// helper runs against a deadline and is killed past it, while a detached thread reads its
// output to the end, so the caller never waits on the pipe. Screenshots rotate over five
// files in the runtime folder. Also the spoken yes or no to the gate's oldest question.

#include "agents/agent_context.h"

#include "qv-agents/broker.h"
#include "qv-agents/kit.h"
#include "qv-agents/spoken_answer.h"
#include "qv-base/format.h"
#include "qv-base/json_record.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "qv-os/files.h"
#include "qv-os/process.h"

#include <future>
#include <thread>

namespace qv::shell {

namespace {

constexpr std::string_view agent_context_log_target = "qv_shell";

namespace json = base::json;

// The three members stay optional so that a missing title remains distinct from an empty one. The
// screenshot is plain text here and becomes a path in parse_context_json.
struct ContextRecord {
    std::optional<std::string> title;
    std::optional<std::string> app;
    std::optional<std::string> screenshot;
    static constexpr auto json_record =
        json::record("Context", json::defaulted("title", &ContextRecord::title),
                     json::defaulted("app", &ContextRecord::app),
                     json::defaulted("screenshot", &ContextRecord::screenshot))
            .objects_only();
};

}  // namespace

base::Result<agents::ScreenContext> parse_context_json(std::string_view text) {
    auto record = json::decode<ContextRecord>(text);
    if (!record) return std::unexpected(record.error());
    agents::ScreenContext context;
    context.title = std::move(record->title);
    context.app = std::move(record->app);
    if (record->screenshot) context.screenshot = std::filesystem::path(*record->screenshot);
    return context;
}

std::optional<std::string> capture_agent_context(const agents::AgentKit& kit, const config::Dirs& dirs,
                                                 std::atomic<std::uint64_t>& screenshots,
                                                 const ContextWaits& waits) {
    const config::Settings settings = agents::agent_settings_snapshot(kit);
    const config::ContextCapture capture = settings.agents.context;
    // Checked before the helper is looked up, so with capture off no process starts and the
    // screenshot counter does not move.
    if (capture == config::ContextCapture::off) return std::nullopt;
    const auto& helper = kit.desktop_helper();
    if (!helper) return std::nullopt;

    os::Command command;
    command.program = *helper;
    command.args = {"context", "--budget-ms", "800"};
    const bool with_screenshot = capture == config::ContextCapture::title_and_screenshot;
    if (with_screenshot) {
        // The atomic increment gives concurrent calls different counter values. A counter at 7
        // gives 2.png, and the sixth capture overwrites the file of the first.
        const std::uint64_t n = screenshots.fetch_add(1) % 5;
        const std::filesystem::path folder = dirs.runtime / "tolvane-context";
        std::error_code ec;
        // The error code keeps is_directory from throwing. A folder that cannot be made does not
        // end the capture: the helper is still started with the path.
        if (!std::filesystem::is_directory(folder, ec)) (void)os::create_private_dir(folder);
        command.args.push_back("--screenshot");
        command.args.push_back(base::path_text(folder / base::format("{}.png", n)));
    }
    command.std_in = os::Stdio::null();
    // Output is the one stream that is piped. Error output goes to null, since nobody here reads
    // it and a full pipe would stall the helper.
    command.std_out = os::Stdio::pipe();
    command.std_err = os::Stdio::null();
    command.no_window = true;
    auto child = os::spawn(command);
    if (!child) return std::nullopt;
    auto pipe = child->take_stdout();
    if (!pipe) return std::nullopt;

    // The reader ends by itself when the pipe closes, whether or not its text is wanted.
    std::promise<base::Result<std::string>> read_promise;
    // The future must be taken before the promise moves into the thread. Unlike a future from
    // std::async, this one does not block when destroyed, so the early returns below leave at
    // once.
    auto read = read_promise.get_future();
    // Reading runs alongside the polling, because a helper with more output than the pipe holds
    // could not exit until someone drained it.
    std::thread([pipe = std::move(*pipe), promise = std::move(read_promise)]() mutable {
        promise.set_value(pipe.read_to_end());
    }).detach();

    const auto deadline =
        std::chrono::steady_clock::now() + (with_screenshot ? waits.screenshot : waits.title);
    for (;;) {
        // The exit is looked at before the deadline, so a helper that finished during the last
        // sleep still counts even if the time has just run out.
        auto state = child->try_wait();
        if (!state) return std::nullopt;
        if (*state) {
            if (!(*state)->success()) return std::nullopt;
            break;
        }
        // With the default waits this is 2.5 seconds, or 8 with a screenshot, overrun by about one
        // 5 ms poll. The wait after the kill collects the ended process.
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)child->kill();
            (void)child->wait();
            return std::nullopt;
        }
        std::this_thread::sleep_for(waits.poll);
    }
    base::Result<std::string> text = read.get();
    if (!text) return std::nullopt;
    auto context = parse_context_json(base::trim_white_space(*text));
    if (!context) {
        QV_LOG_DEBUG(agent_context_log_target, "the screen context is unreadable: {}",
                     context.error().message);
        return std::nullopt;
    }
    // A screenshot path that the helper reports without being asked for one is dropped, so the
    // line follows the setting.
    if (!with_screenshot) context->screenshot.reset();
    return agents::format_context_line(*context);
}

std::optional<std::string> answer_by_voice(agents::Broker& broker, const std::string& transcript) {
    if (!broker.has_pending_asks()) return std::nullopt;
    // The test below is for presence, not for the value: a spoken no holds false and still goes on
    // to the broker.
    const std::optional<bool> answer = agents::parse_spoken_answer(transcript);
    if (!answer) return std::nullopt;
    // No id is passed, which picks the oldest question. It may have been settled since the check
    // above; a failure then gives none, as if nothing had been asked.
    auto answered = broker.answer_ask(std::nullopt, *answer);
    if (!answered) return std::nullopt;
    return base::format("approval {}: {}", *answered, *answer ? "yes" : "no");
}

}  // namespace qv::shell
