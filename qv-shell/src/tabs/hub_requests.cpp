// The tab requests of the control socket as the Hub answers them, the paste of a dictated
// text into the focused terminal, and the Hub's snapshot for the debug commands.
#include "qv-base/format.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"
#include "tabs/hub.h"

#include <algorithm>

namespace qv::shell {

namespace {

// Null stands for two cases, a pane without a view and a program that is still running; a number
// means the program has ended with that code.
base::json::Value exit_value(const Pane& pane, const vela::App& cx) {
    if (!pane.view) return nullptr;
    auto exit = pane.view->read(cx).session().exit_status();
    if (!exit) return nullptr;
    return base::json::Value(exit->code);
}

// Looks a tab up by id, because an index shifts when tabs are moved or closed. The result points
// into the vector and holds only until the tabs change; it is null for an unknown id.
const Tab* find_tab(const std::vector<Tab>& tabs, std::uint64_t id) {
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& tab) { return tab.id == id; });
    return it == tabs.end() ? nullptr : &*it;
}

// Enter is sent to the session as a separate carriage return after the paste, so it is not part of
// the pasted text. Both happen within one update of the view.
void paste_into(const vela::Entity<term::TerminalView>& view, const std::string& text, bool enter,
                vela::App& cx) {
    view.update(cx, [&](term::TerminalView& state, vela::Context<term::TerminalView>& vc) {
        state.paste_to_terminal(text, vc);
        if (enter) state.session().send_input("\r");
    });
}

}  // namespace

// Describes each tab by its main pane, so a split tab gives one entry, with the number of its
// panes in `panes`. Without a main pane, `profile`, `session` and `exited` are null and `agent` is
// false. `index` counts from 0 and changes with the order; `id` is what tab-read and tab-send look
// up.
base::json::Value Hub::list_tabs(const vela::App& cx) const {
    auto list = base::json::Value::array();
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const Tab& tab = tabs_[i];
        const Pane* pane = main_pane(tab);
        auto object = base::json::Value::object();
        object.set("id", tab.id);
        object.set("index", i);
        object.set("active", i == active_);
        object.set("title", tab_title(i, cx));
        object.set("profile", pane ? base::json::Value(pane->profile) : base::json::Value(nullptr));
        object.set("agent", pane ? pane->is_agent : false);
        object.set("session", pane ? base::json::Value(pane->session) : base::json::Value(nullptr));
        object.set("exited", pane ? exit_value(*pane, cx) : base::json::Value(nullptr));
        object.set("panes", count_panes(tab.root));
        list.push_back(std::move(object));
    }
    return list;
}

// Reads the focused pane, and does so after its program has ended too, since the exit status is
// not checked.
base::Result<std::string> Hub::read_tab(std::uint64_t id, std::optional<std::uint32_t> lines,
                                        const vela::App& cx) const {
    const Tab* tab = find_tab(tabs_, id);
    if (!tab) return base::fail(base::format("no tab {}", id));
    const Pane* pane = tab_focused_pane(*tab);
    if (!pane || !pane->view) return base::fail("the tab has no pane");
    const term::TerminalSession& session = pane->view->read(cx).session();
    // A count of 0 is treated like no count: both give the text of the screen, while 50 asks for
    // the 50 most recent lines.
    if (lines && *lines > 0) return session.read_recent_lines(*lines);
    return session.read_screen_text();
}

// All checks come before the paste, so a refused request has typed nothing. The text goes to the
// tab's focused pane, whether or not that tab is the active one.
base::Status Hub::send_to_tab(std::uint64_t id, const std::string& text, bool enter, vela::App& cx) {
    const Tab* tab = find_tab(tabs_, id);
    if (!tab) return base::fail(base::format("no tab {}", id));
    const Pane* pane = tab_focused_pane(*tab);
    if (!pane || !pane->view) return base::fail("the tab has no pane");
    const term::TerminalSession& session = pane->view->read(cx).session();
    if (session.exited()) return base::fail(base::format("the program in tab {} has exited", id));
    // Outside a bracketed paste a tab completes words in the shell's line, after the gate
    // judged the line without them.
    if (text.find('\t') != std::string::npos && (session.term_mode() & term::mode::bracketed_paste) == 0)
        return base::fail("control characters cannot be sent to a tab");
    paste_into(*pane->view, text, enter, cx);
    return {};
}

// Types into the focused terminal of the Hub rather than into a tab named by id. False means that
// there is no such terminal and nothing was typed.
bool Hub::paste_into_focused(const std::string& text, bool enter, vela::App& cx) {
    auto view = focused_terminal();
    if (!view) return false;
    paste_into(*view, text, enter, cx);
    return true;
}

// Returns where the text went, for the shell to show, or nothing when no terminal is focused. The
// label counts tabs from 1: with `active_` 0 and the title "build" it reads "tab 1 · build".
std::optional<std::string> Hub::terminal_paste(const std::string& text, bool enter, vela::App& cx) {
    if (!paste_into_focused(text, enter, cx)) return std::nullopt;
    return base::format("tab {} · {}", active_ + 1, tab_title(active_, cx));
}

// Unlike list_tabs, this lists every leaf of each tab, in tree order. `active` is an index into
// `tabs`, whereas `focused` is a pane id, 0 when the tab has no focused pane.
base::json::Value Hub::dump_hub_state(const vela::App& cx) const {
    auto tabs = base::json::Value::array();
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const Tab& tab = tabs_[i];
        auto panes = base::json::Value::array();
        for (const Pane* pane : tab_leaves(tab)) {
            auto object = base::json::Value::object();
            object.set("id", pane->id);
            object.set("profile", pane->profile);
            object.set("exited", exit_value(*pane, cx));
            panes.push_back(std::move(object));
        }
        auto object = base::json::Value::object();
        object.set("index", i);
        object.set("id", tab.id);
        object.set("title", tab_title(i, cx));
        object.set("focused", tab.focus);
        object.set("panes", std::move(panes));
        tabs.push_back(std::move(object));
    }
    auto snapshot = base::json::Value::object();
    snapshot.set("active", active_);
    snapshot.set("tabs", std::move(tabs));
    return snapshot;
}

// Tries the request kinds in turn and turns each method's result into a response, with the error's
// message as the refusal. Reading and sending do not restore the layout: they name a tab by id,
// and ids are handed out anew in each run, so a caller can only know one from a tab that already
// exists.
proto::Response Hub::answer_tab_request(const proto::Request& request, vela::Context<Hub>& cx) {
    auto refused = [](std::string error) { return proto::Response{false, std::move(error), {}}; };
    auto done = [](base::json::Value data) { return proto::Response{true, std::nullopt, std::move(data)}; };
    if (std::holds_alternative<proto::Request::TabList>(request)) {
        restore_layout(cx);
        return done(list_tabs(cx));
    }
    if (const auto* open = std::get_if<proto::Request::TabOpen>(&request)) {
        // Restoring comes first so that the saved tabs precede the new one. With nothing to
        // restore, restore_layout itself asks for a default tab, and the requested tab comes in
        // addition to it.
        restore_layout(cx);
        auto opened = open_tab(open->profile, cx);
        if (!opened) return refused(opened.error().message);
        auto data = base::json::Value::object();
        // This is the tab's id, not its index, so the caller can use it in later tab-read and
        // tab-send requests.
        data.set("tab", *opened);
        return done(std::move(data));
    }
    if (const auto* read = std::get_if<proto::Request::TabRead>(&request)) {
        auto text = read_tab(read->tab, read->lines, cx);
        if (!text) return refused(text.error().message);
        auto data = base::json::Value::object();
        data.set("text", std::move(*text));
        return done(std::move(data));
    }
    if (const auto* send = std::get_if<proto::Request::TabSend>(&request)) {
        auto sent = send_to_tab(send->tab, send->text, send->enter, cx);
        if (!sent) return refused(sent.error().message);
        return done(nullptr);
    }
    if (const auto* paste = std::get_if<proto::Request::TerminalPaste>(&request)) {
        // On the first request of a run there may be no tab yet; the restore provides the terminal
        // that the paste then looks for.
        restore_layout(cx);
        if (!paste_into_focused(paste->text, paste->enter, cx)) return refused("no terminal to paste into");
        return done(nullptr);
    }
    return refused("not a tab request");
}

}  // namespace qv::shell
