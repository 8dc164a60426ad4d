// Mouse reports: which events the program's mouse modes let through (motion only in drag
// mode with a button held, unless every motion is asked for), the button code with the
// modifiers added, and the SGR, UTF-8 or default encoding. The default one cannot carry a
// column or row beyond 223, so nothing is sent there.

#include "qv-term/mouse_report.h"

#include "qv-base/utf.h"
#include "qv-term/vt/terminal.h"

#include <algorithm>

namespace qv::term {

namespace {

int button_code(MouseButtonIndex button) {
    switch (button) {
        case MouseButtonIndex::left:
            return 0;
        case MouseButtonIndex::middle:
            return 1;
        case MouseButtonIndex::right:
            return 2;
        case MouseButtonIndex::wheel_up:
            return 64;
        case MouseButtonIndex::wheel_down:
            return 65;
        case MouseButtonIndex::wheel_left:
            return 66;
        case MouseButtonIndex::wheel_right:
            return 67;
        case MouseButtonIndex::none:
            break;
    }
    return 3;
}

bool is_wheel(MouseButtonIndex button) {
    return button >= MouseButtonIndex::wheel_up && button <= MouseButtonIndex::wheel_right;
}

}  // namespace

bool mouse_mode_on(std::uint32_t modes) {
    return (modes & (mode::mouse_report_click | mode::mouse_drag | mode::mouse_motion)) != 0;
}

std::optional<std::string> encode_mouse_report(std::uint32_t modes, MouseButtonIndex button,
                                               MouseReportKind kind, int column, int row,
                                               MouseReportModifiers modifiers) {
    if (!mouse_mode_on(modes)) return std::nullopt;
    const bool all_motion = (modes & mode::mouse_motion) != 0;
    const bool drags = (modes & mode::mouse_drag) != 0;
    if (is_wheel(button)) {
        if (kind == MouseReportKind::release) return std::nullopt;
        if (kind == MouseReportKind::motion && !all_motion && !drags) return std::nullopt;
    } else if (kind == MouseReportKind::motion) {
        bool held = button != MouseButtonIndex::none;
        if (!all_motion && !(drags && held)) return std::nullopt;
    }

    const bool sgr = (modes & mode::sgr_mouse) != 0;
    int code = (kind == MouseReportKind::release && !sgr) ? 3 : button_code(button);
    if (kind == MouseReportKind::motion) code += 32;
    if (modifiers.shift) code += 4;
    if (modifiers.alt) code += 8;
    if (modifiers.ctrl) code += 16;
    const int x = column + 1;
    const int y = row + 1;

    if (sgr) {
        std::string out = "\x1b[<" + std::to_string(code) + ';' + std::to_string(x) + ';' + std::to_string(y);
        out += kind == MouseReportKind::release ? 'm' : 'M';
        return out;
    }
    std::string out = "\x1b[M";
    out += static_cast<char>(code + 32);
    if ((modes & mode::utf8_mouse) != 0) {
        qv::base::append_utf8(out, static_cast<char32_t>(std::min(x + 32, 2047)));
        qv::base::append_utf8(out, static_cast<char32_t>(std::min(y + 32, 2047)));
        return out;
    }
    if (x > 223 || y > 223) return std::nullopt;
    out += static_cast<char>(x + 32);
    out += static_cast<char>(y + 32);
    return out;
}

}  // namespace qv::term
