// Printing a reply: a refusal goes to standard error with exit code 1, --json prints the
// data unchanged, and the gate, tabs, tab text, hub status, pairing (with a QR code in
// text), devices, cut and app status are laid out as lines. Any other reply is its
// compact JSON with DEL and C1 controls escaped.

#include "cli/print_reply.h"

#include "cli/visible_text.h"
#include "qv-agents/qr.h"
#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-os/console.h"

#include <string_view>

namespace qv::shell {

namespace {

using base::format;
using base::json::Value;
using proto::Request;

// The three ways of turning a value of the reply into text.
std::string as_json(const Value& value) {
    // The writer can fail; "null" then keeps the result valid JSON. The text still goes through
    // visible_json because the writer leaves DEL and the C1 controls as they are.
    auto text = base::json::write(value);
    return visible_json(text ? *text : "null");
}

// Only a string is shown: a number under the key gives the fallback, not its digits. Use
// field_text where other types should show.
std::string as_text(const Value& value, std::string_view fallback) {
    if (const std::string* s = value.as_string()) return visible_text(*s);
    return std::string(fallback);
}

// A string is printed without quotes and anything else as compact JSON, so "abc" shows as abc, 12
// as 12 and a null as null.
std::string field_text(const Value& value) {
    if (const std::string* s = value.as_string()) return visible_text(*s);
    return as_json(value);
}

// A value that gives no boolean counts as false, so a missing flag reads as off.
bool is_true(const Value& value) {
    return value.as_bool().value_or(false);
}

// Gathers the laid-out text. line() adds the line feed itself, so callers pass text without one,
// and an empty string makes a blank line.
class Lines {
  public:
    void line(std::string_view text) {
        out_ += text;
        out_ += '\n';
    }
    // Moves the text out, so it is called once, after the last line.
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

void agent_gate(Lines& out, const Value& data) {
    std::string left;
    // Without a number here nothing is put after the mode; the text brings its own leading space,
    // so the format string has none.
    if (auto secs = data["trusted_secs_left"].as_u64()) left = format_time_left(*secs);
    out.line(format("mode {}{}   emergency stop {}   allowed {} \u00b7 refused {}",
                    as_text(data["mode"], "?"), left, is_true(data["estop"]) ? "ON" : "off",
                    as_json(data["allowed"]), as_json(data["denied"])));
    // When the key is missing or is not an array, the report ends after the first line.
    if (const auto* pending = data["pending"].as_array()) {
        for (const Value& q : *pending) {
            out.line(format("  waiting #{}: {} wants to {} ({} s)", as_json(q["id"]),
                            as_text(q["session"], "?"), as_text(q["summary"], "?"), as_json(q["age_secs"])));
        }
    }
}

void tabs(Lines& out, const Value& data) {
    // Data that is not an array prints nothing, the same as an empty list.
    const auto* list = data.as_array();
    if (list == nullptr) return;
    for (const Value& tab : *list) {
        // The texts are escaped before they are padded, so an escape such as "\n" takes up its
        // printed width and the columns stay in line.
        std::string line = format("{:>3}  {:<18} {:<28} ", as_json(tab["id"]), as_text(tab["profile"], "?"),
                                  as_text(tab["title"], ""));
        if (is_true(tab["active"])) line += "active ";
        // A missing key and a null both leave the word out. Any other value is shown, 0 included:
        // a tab that ended with 0 reads "exited 0".
        if (const Value* exited = tab.find("exited"); exited != nullptr && !exited->is_null()) {
            line += "exited " + as_json(*exited);
        }
        out.line(line);
    }
}

void hub_status(Lines& out, const Value& data) {
    // A missing "running" counts as off. The counts below are skipped then, and the two lines say
    // how to turn the hub on.
    if (!is_true(data["running"])) {
        out.line(format(
            "the connector hub is off{}",
            is_true(data["enabled"]) ? " (it is on in the settings but not running; see the log)" : ""));
        out.line("tolvane --hub pair   turns it on and gives a code for a device; --hub on just turns it on");
        return;
    }
    out.line(format("the connector hub is running (pid {}, box {}){}", as_json(data["pid"]),
                    as_text(data["box"], "?"), is_true(data["cut"]) ? "  REMOTE ACCESS IS CUT" : ""));
    out.line(format("  {} devices, {} chats, {} clients now, {} conversations, {} waiting for you",
                    as_json(data["devices"]), as_json(data["chatAccounts"]), as_json(data["clients"]),
                    as_json(data["conversations"]), as_json(data["pendingApprovals"])));
    if (const auto* channels = data["channels"].as_object()) {
        for (const auto& member : *channels) {
            // The channel names are keys of the reply and so text from outside too; they are
            // escaped like the values.
            out.line(format("  {}: {}", visible_text(member.key), as_text(member.value, "")));
        }
    }
    // Nothing is printed when the key is missing or 0. Otherwise 60 seconds give 1 minute and 61
    // give 2, so the wait shown is never too short.
    if (auto secs = data["pairLockoutSecs"].as_u64(); secs && *secs > 0) {
        // A part of a minute counts as one more; rounding up by adding 59 would wrap at the top.
        std::uint64_t minutes = *secs / 60 + (*secs % 60 != 0 ? 1 : 0);
        out.line(format("  pairing is locked for {} more minutes (too many wrong codes)", minutes));
    }
}

// What was asked for decides the layout, not the reply: "chat" prints the message to send, and
// every other kind takes the path with the link, the QR code and the code.
void pairing(Lines& out, const Request::HubPair& asked, const Value& data) {
    if (asked.kind == "chat") {
        out.line("Send this to the bot in a direct message (valid 10 minutes):");
        out.line("");
        out.line(format("  {}", as_text(data["send"], "?")));
        out.line("");
        return;
    }
    // The link is kept unescaped because the QR code has to hold exactly that link; only the
    // printed copy further down goes through visible_text.
    const std::string* raw_link = data["link"].as_string();
    std::string link = raw_link != nullptr ? *raw_link : std::string();
    out.line("Pair a device. Open the link on the device, or scan this (it is the same link):");
    out.line("");
    auto qr = agents::render_qr_text(link);
    // A QR code that cannot be made costs only its own place: the reason is printed there, and the
    // code and the link still follow.
    out.line(qr ? *qr : format("(no QR code: {})", qr.error().message));
    out.line(format("code  {}   (valid 5 minutes, used once)", as_text(data["code"], "?")));
    out.line(format("link  {}", visible_text(link)));
    out.line(
        "The phone app scans a different code (it grants everything the app may do): `qv-hub admin pair "
        "device` "
        "prints its payload as appPayload.");
}

void devices(Lines& out, const Value& data) {
    // Both lists share one row layout and differ only in the key that fills the third column. A
    // list that is missing is passed over, so the other one still prints.
    auto rows = [&](std::string_view list, std::string_view kind_key) {
        const auto* items = data[list].as_array();
        if (items == nullptr) return;
        for (const Value& item : *items) {
            out.line(format("{:<14} {:<22} {:<8} {}{}", as_text(item["id"], "?"), as_text(item["name"], ""),
                            as_text(item[kind_key], ""), as_json(item["scope"]),
                            is_true(item["revoked"]) ? "  revoked" : ""));
        }
    };
    rows("devices", "kind");
    rows("chats", "channel");
}

// Takes KiB and divides by 1024, so 2048 counts as 2 MB. A value that is not a number counts as 0.
std::string megabytes(const Value& kib) {
    return format("{:.1}", kib.as_f64().value_or(0.0) / 1024.0);
}

// Most values go through field_text, so a number and a string both show and a missing one reads
// "null" in its row instead of dropping the row.
void app_status(Lines& out, const Value& data) {
    out.line(format("tolvane {} (pid {}), up {}s", field_text(data["version"]), field_text(data["pid"]),
                    field_text(data["uptime_secs"])));
    out.line(format("  window backend:   {}{}", field_text(data["window_backend"]),
                    is_true(data["windowed"]) ? " (connected)" : " (headless until a window is needed)"));
    out.line(format("  overlay:          {} ({} tabs, {} panes)",
                    is_true(data["overlay_open"]) ? "open" : "hidden", field_text(data["tabs"]),
                    field_text(data["panes"])));
    out.line(format("  dictation:        {}", field_text(data["dictation"])));
    out.line(format("  tray:             {}", field_text(data["tray"])));
    out.line(format("  shortcuts via:    {}", field_text(data["shortcut_backend"])));
    if (const auto* shortcuts = data["shortcuts"].as_array()) {
        for (const Value& s : *shortcuts) {
            // The detail is added in brackets only when it is a string; a null leaves the row
            // ending after the state.
            const std::string* detail = s["detail"].as_string();
            out.line(format("    {:<20} {:<20} {}{}", as_text(s["action"], ""), as_text(s["trigger"], ""),
                            as_text(s["state"], ""),
                            detail != nullptr ? format(" ({})", visible_text(*detail)) : ""));
        }
    }
    const Value& memory = data["memory"];
    out.line(format("  memory:           rss {} MB, pss {} MB, {} threads", megabytes(memory["rss_kb"]),
                    megabytes(memory["pss_kb"]), as_json(memory["threads"])));
    out.line(format("  gpu:              {}", field_text(data["gpu"])));
}

}  // namespace

// Minutes are not split into hours: 3600 seconds give " (60:00 left)".
std::string format_time_left(std::uint64_t seconds) {
    return format(" ({}:{:02} left)", seconds / 60, seconds % 60);
}

// A refusal is handled first, so it gives the same plain error line with or without json and
// leaves the output empty. After that the request's type picks the layout, and the reply's data
// only fills it in, with defaults where something is missing.
PrintedReply render_reply(const Request& request, const proto::Response& response, bool json) {
    PrintedReply printed;
    if (!response.ok) {
        printed.err = format("tolvane: {}\n", visible_text(response.error.value_or("failed")));
        printed.exit_code = 1;
        return printed;
    }
    const Value& data = response.data;
    Lines out;
    // Shared by --json and by the requests without a layout of their own. Null data adds no line
    // at all, so print_reply then writes nothing.
    auto as_data = [&] {
        if (data.is_null()) return;
        auto text = base::json::write(data);
        std::string line = text ? *text : "null";
        // Compact JSON escapes C0 controls already; in the text form DEL and C1 are
        // escaped too, still as JSON. --json output is the data unchanged.
        out.line(json ? line : visible_json(line));
    };
    // Tested before the request's type, so that with --json none of the layouts below can apply.
    if (json) {
        as_data();
    } else if (std::holds_alternative<Request::AgentMode>(request) ||
               std::holds_alternative<Request::AgentStop>(request) ||
               std::holds_alternative<Request::AgentResume>(request) ||
               std::holds_alternative<Request::AgentStatus>(request)) {
        agent_gate(out, data);
    } else if (std::holds_alternative<Request::TabList>(request)) {
        tabs(out, data);
    } else if (std::holds_alternative<Request::TabRead>(request)) {
        const std::string* text = data["text"].as_string();
        // Line feeds and tabs are kept because the text of a tab spans many lines; other control
        // characters are still escaped. A missing text prints a blank line.
        out.line(text != nullptr ? visible_text(*text, true) : "");
    } else if (std::holds_alternative<Request::HubStatus>(request)) {
        hub_status(out, data);
    } else if (const auto* enable = std::get_if<Request::HubEnable>(&request)) {
        // The state comes from the request, since an accepted reply means that what was asked for
        // was done.
        out.line(format("the connector hub is {}", enable->on ? "on" : "off"));
    } else if (const auto* pair = std::get_if<Request::HubPair>(&request)) {
        pairing(out, *pair, data);
    } else if (std::holds_alternative<Request::HubDevices>(request)) {
        devices(out, data);
    } else if (std::holds_alternative<Request::HubRevoke>(request) ||
               std::holds_alternative<Request::HubUncut>(request)) {
        out.line("done");
    } else if (std::holds_alternative<Request::HubCut>(request)) {
        out.line(
            "remote access is cut: sockets closed, chats silent, the relay and the tailnet name dropped. "
            "`--hub uncut` lifts it.");
    } else if (std::holds_alternative<Request::Status>(request)) {
        app_status(out, data);
    } else {
        // A request type without a branch above ends up here and prints its data as JSON, so a new
        // one shows something before it gets a layout.
        as_data();
    }
    printed.out = out.take();
    return printed;
}

int print_reply(const Request& request, const proto::Response& response, bool json) {
    PrintedReply printed = render_reply(request, response, json);
    // Empty text is not written at all. The exit code is the one set in render_reply and does not
    // depend on the writes.
    if (!printed.out.empty()) os::write_stdout(printed.out);
    if (!printed.err.empty()) os::write_stderr(printed.err);
    return printed.exit_code;
}

}  // namespace qv::shell
