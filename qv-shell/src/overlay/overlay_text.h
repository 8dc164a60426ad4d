#pragma once
// The overlay's texts and its key rules, free of the UI framework: the shortened tab
// title, the agent mode's label, the approval bar's lines, the text shown without tabs,
// and which question a y, n or Escape answers.

#include "qv-proto/gate.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell::ui::overlay {

// A title of 29 or more characters shows its first 27 and "…".
std::string overlay_tab_title(std::string_view title);

// "STOPPED" under the emergency stop, else "Watch", "Ask", "Trusted m:ss" or "Trusted".
std::string agent_mode_label(const proto::AgentSnapshot& snapshot);

struct ApprovalLines {
    std::uint64_t id = 0;  // the question the bar shows and its buttons answer
    std::string headline;
    std::optional<std::string> why;  // only when not empty
};
// The approval bar of the first waiting question; none while nothing waits.
std::optional<ApprovalLines> approval_lines(const std::vector<proto::PendingInfo>& pending);

// What the pane area says when no terminal could be started, naming the log file.
std::string no_tab_text(const std::filesystem::path& log_file);
// The log file as the text names it: on Windows the folder under %LOCALAPPDATA%.
std::string no_tab_text_for_platform();

// A key-down counts as settled when at least 1.5 s passed since the one before (nothing
// passed when the clock went backwards).
bool press_settled(std::chrono::steady_clock::duration since_last);

// What the overlay's key listener does with a key-down.
enum class OverlayKey { pass, answer_yes, answer_no, hide };

struct OverlayKeyInput {
    std::string_view key;
    bool any_modifier = false;
    bool is_held = false;
    bool settled = false;
    // The first waiting question now, when it is the one the last render showed.
    std::optional<proto::PendingInfo> shown_question;
    // The Escape behaviour said hide here (always, or idle-shell over an idle prompt).
    bool escape_hides = false;
};
OverlayKey decide_overlay_key(const OverlayKeyInput& input);

// The question y, n and Escape may answer: the first waiting one, and only while it is the
// one the last render showed; a question that became first after the bar was drawn is
// never answered by a key.
std::optional<proto::PendingInfo> question_on_screen(const std::vector<proto::PendingInfo>& pending,
                                                     std::optional<std::uint64_t> shown_id);

}  // namespace qv::shell::ui::overlay
