// The dictation's hooks into the shell: events and the overlay as app commands, the agent
// services through the desk, and typing into a terminal, which waits a bounded time for
// the command loop's answer unless the loop has already claimed the request.

#include "dictation/dictation_hooks.h"

#include "agents/agent_service.h"
#include "qv-base/log.h"

#include <utility>

namespace qv::shell {

namespace {

constexpr const char* dictation_hooks_log_target = "qv_shell::dictation";

class DeskDictationAgents final : public DictationAgents {
  public:
    explicit DeskDictationAgents(std::shared_ptr<AgentDesk> desk) : desk_(std::move(desk)) {}
    std::optional<std::string> capture_agent_context() override {
        return desk_ ? desk_->capture_agent_context() : std::nullopt;
    }
    std::optional<std::string> answer_by_voice(const std::string& text) override {
        return desk_ ? desk_->answer_by_voice(text) : std::nullopt;
    }

  private:
    std::shared_ptr<AgentDesk> desk_;
};

}  // namespace

std::shared_ptr<DictationAgents> desk_dictation_agents(std::shared_ptr<AgentDesk> desk) {
    return std::make_shared<DeskDictationAgents>(std::move(desk));
}

ShellHooks::ShellHooks(AppSender commands, std::shared_ptr<DictationAgents> agents,
                       std::chrono::nanoseconds terminal_wait, std::shared_ptr<EffectCount> effects)
    : commands_(std::move(commands)),
      agents_(std::move(agents)),
      terminal_wait_(terminal_wait),
      effects_(std::move(effects)) {}

void ShellHooks::notify(dictation::DictationEvent event) {
    (void)post_counted_effect(commands_, effects_.get(), cmd::Dictation{std::move(event)});
}

std::optional<std::string> ShellHooks::type_into_terminal(const std::string& text, bool enter) {
    auto [sender, receiver] = base::reply_channel<TypeResult>();
    TypeClaim claim;
    if (!post_app_command(commands_,
                          cmd::TypeIntoTerminal{text, enter, ReplyTo<TypeResult>(std::move(sender)), claim}))
        return std::nullopt;
    base::Received<TypeResult> answer = receiver.recv_timeout(terminal_wait_);
    if (!answer && answer.error() == base::RecvError::timeout) {
        if (claim.take()) {
            QV_LOG_WARN(dictation_hooks_log_target,
                        "no terminal answered in time; the dictated text is not typed");
            return std::nullopt;
        }
        // The command loop holds the claim: it is typing the text and answers in the
        // same step.
        answer = receiver.recv();
    }
    if (!answer) return std::nullopt;
    if (!*answer) {
        QV_LOG_INFO(dictation_hooks_log_target, "the dictated text was not typed: {}", answer->error());
        return std::nullopt;
    }
    return std::move(**answer);
}

void ShellHooks::show_overlay() {
    (void)post_counted_effect(commands_, effects_.get(), cmd::ShowOverlayForDictation{});
}

std::optional<std::string> ShellHooks::capture_screen_context() {
    return agents_->capture_agent_context();
}

std::optional<std::string> ShellHooks::answer_approval(const std::string& text) {
    return agents_->answer_by_voice(text);
}

}  // namespace qv::shell
