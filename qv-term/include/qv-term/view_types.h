#pragma once
// What a terminal view is set up with and what it reports to its owner.

#include "qv-term/palette.h"
#include "qv-term/pty.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace qv::term {

struct TerminalViewOptions {
    std::shared_ptr<const std::string> font_family = std::make_shared<const std::string>();
    float font_size = 13;
    float line_height = 1;  // a factor of the font's ascent plus descent
    Palette palette{};
    float padding = 4;
    bool cursor_blink = false;
    bool ctrl_v_paste = false;
};

namespace terminal_view_event {
struct TitleChanged {
    std::optional<std::string> title;
    friend bool operator==(const TitleChanged&, const TitleChanged&) = default;
};
struct Bell {
    friend bool operator==(const Bell&, const Bell&) = default;
};
struct Exited {
    TerminalExit exit;
    friend bool operator==(const Exited&, const Exited&) = default;
};
struct Focused {
    friend bool operator==(const Focused&, const Focused&) = default;
};
struct CloseRequested {
    friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};
struct RestartRequested {
    friend bool operator==(const RestartRequested&, const RestartRequested&) = default;
};
}  // namespace terminal_view_event

using TerminalViewEvent =
    std::variant<terminal_view_event::TitleChanged, terminal_view_event::Bell, terminal_view_event::Exited,
                 terminal_view_event::Focused, terminal_view_event::CloseRequested,
                 terminal_view_event::RestartRequested>;

// "Process exited. Enter closes this pane, R starts it again." and its forms with a code
// or the reason the program was ended.
std::string exit_banner_text(const TerminalExit& exit);

}  // namespace qv::term
