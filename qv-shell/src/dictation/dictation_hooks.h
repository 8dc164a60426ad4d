#pragma once
// How the dictation service, running on threads of its own, reaches the shell: every hook
// that concerns windows or terminals posts an app command for the command loop and never
// touches UI state; the two that concern agents go to the agent side directly.

#include "common/app_command.h"
#include "common/effect_count.h"
#include "qv-dictation/dictation_tables.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qv::shell {

class AgentDesk;

// What the dictation asks of the agent side.
class DictationAgents {
  public:
    virtual ~DictationAgents() = default;
    // One line in square brackets naming the title and program of the window in front and
    // its screenshot's path; none when no context could be captured.
    virtual std::optional<std::string> capture_agent_context() = 0;
    // When agent questions wait and the text reads as yes or no: answers the oldest one
    // and gives "approval {}: {}" (its id, "yes" or "no"); otherwise none, and no
    // question is touched.
    virtual std::optional<std::string> answer_by_voice(const std::string& text) = 0;
};

// The agent side of the desk: its context capture and voice answers (none without a desk).
std::shared_ptr<DictationAgents> desk_dictation_agents(std::shared_ptr<AgentDesk> desk);

// How long type_into_terminal waits for the command loop's answer.
inline constexpr std::chrono::nanoseconds terminal_reply_wait = std::chrono::seconds(5);

class ShellHooks final : public dictation::DictationHooks {
  public:
    // `effects`, when given, counts the Dictation and ShowOverlayForDictation posts.
    ShellHooks(AppSender commands, std::shared_ptr<DictationAgents> agents,
               std::chrono::nanoseconds terminal_wait = terminal_reply_wait,
               std::shared_ptr<EffectCount> effects = nullptr);

    // Posts Dictation; a loop that has ended drops it.
    void notify(dictation::DictationEvent event) override;
    // Posts TypeIntoTerminal and waits for the label of the tab that took the text. When
    // no answer came within the wait, the hook takes the command's claim, so that the
    // command loop, reaching the command later, types nothing (the caller then leaves the
    // text on the clipboard); when the loop holds the claim already, it is typing now and
    // its answer comes in the same step, so the hook waits for that. None when nothing
    // took the text, when the post failed, and for an error answer.
    std::optional<std::string> type_into_terminal(const std::string& text, bool enter) override;
    // Posts ShowOverlayForDictation; a loop that has ended drops it.
    void show_overlay() override;
    std::optional<std::string> capture_screen_context() override;
    std::optional<std::string> answer_approval(const std::string& text) override;

  private:
    AppSender commands_;
    std::shared_ptr<DictationAgents> agents_;
    std::chrono::nanoseconds terminal_wait_;
    std::shared_ptr<EffectCount> effects_;
};

}  // namespace qv::shell
