// The gate for text typed into a tab from outside: control characters other than line
// ends and Tab are refused, the line typed so far and the new text are judged together
// (as input to an agent in an agent tab, else as a shell command), and a line sent in
// pieces is refused once it would grow past its cap; the kept part keeps its last code points.

#include "agents/tab_send_gate.h"

#include "qv-agents/broker.h"
#include "qv-agents/sensitive.h"
#include "qv-base/format.h"
#include "qv-base/utf.h"

#include <algorithm>

namespace qv::shell {

namespace {

std::string with_line_feeds(std::string text) {
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

// The last `count` code points of the text.
std::string last_code_points(std::string_view text, std::size_t count) {
    const std::size_t total = base::count_code_points(text);
    if (total <= count) return std::string(text);
    const std::size_t skip = base::cut_code_points(text, total - count).size();
    return std::string(text.substr(skip));
}

proto::GateReply refusal(std::string_view reason) {
    proto::GateReply reply;
    reply.allow = false;
    reply.reason = std::string(reason);
    reply.asked = false;
    return reply;
}

}  // namespace

std::string not_allowed_error() {
    return "not allowed";
}

bool holds_refused_control(std::string_view text) {
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t length = base::decode_utf8(text, c);
        if (length == 0) {
            text.remove_prefix(1);
            continue;
        }
        text.remove_prefix(length);
        if (c == '\n' || c == '\r' || c == '\t') continue;
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) return true;
    }
    return false;
}

std::string pending_after(std::string_view pending, std::string_view text, bool enter) {
    if (enter) return {};
    const std::size_t end = text.find_last_of("\r\n");
    if (end != std::string_view::npos) return std::string(text.substr(end + 1));
    return with_line_feeds(std::string(pending) + std::string(text));
}

proto::GateRequest tab_send_request(bool agent_tab, std::uint64_t tab, std::string_view combined, bool enter,
                                    const std::optional<std::string>& session) {
    proto::GateRequest request;
    request.session = session.value_or("remote");
    request.tool = "qv_send";
    if (agent_tab) {
        request.class_ = proto::ActionClass::input;
        request.read_only = false;
        agents::Reason reason = agents::classify_command_lines(combined);
        if (!reason) {
            agents::Reason words = agents::classify_request_words(combined);
            if (words == agents::reasons::money || words == agents::reasons::delete_data) reason = words;
        }
        if (reason) request.sensitive = std::string(*reason);
    } else {
        request.class_ = proto::ActionClass::command;
        agents::CommandVerdict verdict = agents::classify_command(combined);
        if (verdict.reason) request.sensitive = std::string(*verdict.reason);
        request.read_only = verdict.read_only;
    }
    std::string shown;
    for (char ch : combined) {
        if (ch == '\n') {
            shown += "\u23ce";
        } else {
            shown += ch;
        }
    }
    shown = std::string(base::cut_code_points(shown, 200));
    request.summary = base::format("type into tab {}{}: \"{}\"{}", tab, agent_tab ? " (an agent)" : "", shown,
                                   enter ? " and press Enter" : "");
    return request;
}

proto::GateReply handle_agent_request(agents::Broker& broker, AgentTabSet& agent_tabs, PendingLines& pending,
                                      std::uint64_t tab, const std::string& text, bool enter,
                                      const std::optional<std::string>& session) {
    if (holds_refused_control(text)) return refusal(control_characters_refused);
    const bool agent_tab = agent_tabs.snapshot().contains(tab);
    const std::string before = pending.line(tab).value_or("");
    if (!enter && base::count_code_points(pending_after(before, text, false)) > max_pending_line)
        return refusal(pieces_too_long_refused);
    const std::string combined = with_line_feeds(before + text);
    proto::GateReply reply = broker.gate_tool_call(tab_send_request(agent_tab, tab, combined, enter, session));
    // Nothing will type into an id that no tab has, so its line is kept once the send is
    // allowed; but only where no tab can ever get the id, which keeps a line sent ahead
    // from being judged as the start of a later tab's line.
    if (reply.allow && agent_tabs.never_a_tab(tab)) commit_tab_send(pending, tab, text, enter);
    return reply;
}

void commit_tab_send(PendingLines& pending, std::uint64_t tab, std::string_view text, bool enter) {
    std::lock_guard lock(pending.mutex);
    auto it = pending.lines.find(tab);
    const std::string before = it == pending.lines.end() ? std::string() : it->second;
    std::string after = last_code_points(pending_after(before, text, enter), max_pending_line);
    if (after.empty()) {
        if (it != pending.lines.end()) pending.lines.erase(it);
        return;
    }
    pending.lines[tab] = std::move(after);
}

}  // namespace qv::shell
