#pragma once
// The gate for text typed into a tab from outside the program. It judges what the tab's
// line would become (the part typed so far, then the new text) as an agent action, asks
// the agent gate, and keeps per tab the part of a line typed so far, so that a command
// sent in pieces is judged whole. The kept line changes once the text was typed, or, for
// an id that no tab has nor ever will, once the send was allowed.

#include "common/agent_tabs.h"
#include "qv-proto/gate.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::agents {
class Broker;
}

namespace qv::shell {

// Per tab id, the text typed since its last line end (at most 4096 characters).
struct PendingLines {
    std::mutex mutex;
    std::map<std::uint64_t, std::string> lines;

    std::optional<std::string> line(std::uint64_t tab) {
        std::lock_guard lock(mutex);
        auto it = lines.find(tab);
        if (it == lines.end()) return std::nullopt;
        return it->second;
    }
};

inline constexpr std::size_t max_pending_line = 4096;
inline constexpr std::string_view control_characters_refused = "control characters cannot be sent to a tab";
inline constexpr std::string_view pieces_too_long_refused =
    "a line sent in pieces may not grow beyond 4096 characters; send the rest with Enter";

// "not allowed": the refusal of a reply without a reason.
std::string not_allowed_error();

// Whether the text holds a control character other than line feed, carriage return and
// tab (C0, DEL and C1): a backspace or an escape would change the line after it was judged.
bool holds_refused_control(std::string_view text);

// The pending line once `text` was typed after `pending`: empty with enter; else what
// follows the text's last line end when it has one; else the whole; carriage returns read
// as line feeds.
std::string pending_after(std::string_view pending, std::string_view text, bool enter);

// Judges a send: refused at once (nothing asked) for a refused control character or a line
// in pieces beyond 4096 characters; else the agent gate's reply to the GateRequest for the
// combined line. An allowed send to an id that no tab has nor ever will changes its kept
// line here, as no typing will.
proto::GateReply handle_agent_request(agents::Broker& broker, AgentTabSet& agent_tabs, PendingLines& pending,
                                      std::uint64_t tab, const std::string& text, bool enter,
                                      const std::optional<std::string>& session);

// The request the agent gate is asked, for tests and the one above.
proto::GateRequest tab_send_request(bool agent_tab, std::uint64_t tab, std::string_view combined, bool enter,
                                    const std::optional<std::string>& session);

// The text was typed into the tab: its pending line follows (on the UI thread, right after
// the send).
void commit_tab_send(PendingLines& pending, std::uint64_t tab, std::string_view text, bool enter);

}  // namespace qv::shell
