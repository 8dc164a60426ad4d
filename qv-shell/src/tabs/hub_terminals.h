#pragma once
// The shell's terminals: the tab requests of the control socket, the typing of a dictated
// text into the focused terminal, new terminal settings and the end of all terminals at
// quit, answered by the Hub. The window side reaches them through this table, so that its
// rules run without the UI framework in the tests.

#include "common/app_command.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-os/process.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"
#include "tabs/terminal_counts.h"
#include "tabs/terminal_waits.h"
#include "vela/fwd.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::agents {
class AgentKit;
}

namespace qv::shell {

struct AgentTabSet;
class Hub;
class TerminalFontWarmup;

// What the Hub is made from, taken from the Shell on first use.
struct HubInputs {
    config::Settings settings;
    config::Dirs dirs;
    os::ChildEnv child_env;
    std::filesystem::path program;  // beside it the desktop helper is looked for
    // The agent desk's, when the build has one.
    std::shared_ptr<agents::AgentKit> kit;
    std::shared_ptr<AgentTabSet> agent_tabs;
    // Where the Hub's request to hide the overlay is posted (as HideOverlay).
    AppSender commands;
    // The user's notifications (title, body, kind), from the first-input watches' threads;
    // none: nothing is shown.
    std::function<void(const std::string& title, const std::string& body, int kind)> notify;
    // The installed families read at start, when the program started reading them.
    std::shared_ptr<const TerminalFontWarmup> font_warmup;
};

class ShellTerminals {
  public:
    virtual ~ShellTerminals() = default;
    virtual proto::Response terminal_request(const proto::Request& request) = 0;
    virtual TypeResult type_into_terminal(const std::string& text, bool enter) = 0;
    virtual void apply_terminal_settings(const config::Settings& settings) = 0;
    // The terminals take the light or the dark colours (those that follow the theme).
    virtual void apply_palette(bool dark) = 0;
    virtual void close_all_terminals() = 0;
    // The Hub entity behind the table, for the framework's side (the debug commands); none
    // once the terminals have been closed.
    virtual const vela::Entity<Hub>* hub() const = 0;
    // The number of tabs and of panes in all tabs.
    virtual TerminalCounts terminal_counts() { return {}; }
};

// The Hub of this run on the framework's app (made at once, its layout restored on the
// first request that asks for it). Its terminal font is chosen here, once per run, and its
// colours follow the kit's theme; its LastTabClosed is posted as HideOverlay. Without
// `waits` the sessions keep the Hub's own.
std::shared_ptr<ShellTerminals> hub_terminals(vela::App& cx, HubInputs inputs,
                                              std::optional<TerminalWaits> waits = std::nullopt);

}  // namespace qv::shell
