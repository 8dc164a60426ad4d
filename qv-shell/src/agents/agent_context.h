#pragma once
// The two agent services a dictation uses: the screen context of a dictation aimed at an
// agent (one line from the desktop helper's "context" command, optionally with a
// screenshot), and a spoken yes or no that answers the agent gate's oldest question.

#include "qv-agents/sessions.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::agents {
class AgentKit;
class Broker;
}  // namespace qv::agents

namespace qv::shell {

// How long the helper may take before it is killed, and how often it is looked at; tests
// shorten them.
struct ContextWaits {
    std::chrono::nanoseconds title = std::chrono::milliseconds(2500);
    std::chrono::nanoseconds screenshot = std::chrono::seconds(8);
    std::chrono::nanoseconds poll = std::chrono::milliseconds(5);
};

// The helper's answer: one JSON object with the optional strings "title", "app" and
// "screenshot" (null counts as absent; other keys are skipped; a key twice, another type
// or anything but white space after the object is an error).
base::Result<agents::ScreenContext> parse_context_json(std::string_view text);

// The context line of the window in front, as agents.context asks (nothing is started
// when it is off); none when the helper cannot be started, fails, answers nothing usable
// or runs past its wait (it is then killed). Screenshots go to "tolvane-context/{n}.png"
// in the run-time folder, n the counter's value modulo 5.
std::optional<std::string> capture_agent_context(const agents::AgentKit& kit, const config::Dirs& dirs,
                                                 std::atomic<std::uint64_t>& screenshots,
                                                 const ContextWaits& waits = {});

// When questions wait and the transcript reads as yes or no: the oldest one answered,
// "approval {id}: yes" or "…: no"; otherwise none.
std::optional<std::string> answer_by_voice(agents::Broker& broker, const std::string& transcript);

}  // namespace qv::shell
