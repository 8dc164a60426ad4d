// The terminal's front: construction, feeding bytes (held back during a synchronized
// update until its end arrives, even in pieces, or the held bytes pass their limit), the
// modes with the kitty flags and the alternate screen, scrolling the display through the
// history, and rows by line number, negative ones from the history.

#include "impl.h"

#include <algorithm>
#include <cstring>

namespace qv::term {

namespace {

constexpr std::string_view sync_end = "\x1b[?2026l";

int at_least_one(int v) {
    return std::max(v, 1);
}

}  // namespace

Terminal::Impl::Impl(TerminalConfig cfg, TerminalListener* l)
    : config(std::move(cfg)),
      listener(l ? l : &fallback_listener),
      rows(at_least_one(config.rows)),
      cols(at_least_one(config.columns)),
      history(std::min(config.scrollback, max_scrollback)) {
    primary.rows.resize(static_cast<std::size_t>(rows));
    for (std::size_t y = 0; y < primary.rows.size(); ++y)
        detail::blank_row(primary.rows[y], cols, default_background);
    alternate.rows = primary.rows;
    scroll_bottom = rows - 1;
    reset_tabs();
}

void Terminal::Impl::feed_bytes(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!sync_active) {
            bytes.remove_prefix(parser.advance(*this, bytes));
            continue;
        }
        // Inside a synchronized update the output is held back until the sequence that
        // ends it, which may itself arrive in pieces.
        std::size_t i = 0;
        bool ended = false;
        while (i < bytes.size()) {
            if (sync_match == 0) {
                const void* esc = std::memchr(bytes.data() + i, 0x1B, bytes.size() - i);
                if (!esc) {
                    i = bytes.size();
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data());
            }
            const char b = bytes[i++];
            if (b == sync_end[sync_match]) {
                if (++sync_match == sync_end.size()) {
                    ended = true;
                    break;
                }
            } else {
                sync_match = b == sync_end[0] ? 1 : 0;
            }
        }
        sync_buffer.append(bytes.substr(0, i));
        bytes.remove_prefix(i);
        if (ended || sync_buffer.size() > sync_buffer_limit) flush_sync();
    }
}

void Terminal::Impl::flush_sync() {
    if (!sync_active) return;
    sync_active = false;
    sync_deadline.reset();
    sync_match = 0;
    std::string held;
    held.swap(sync_buffer);
    // The held output ends the update (or the update ended without it); an update that
    // begins again inside it changes nothing, as this one is over.
    replaying = true;
    std::string_view rest = held;
    while (!rest.empty())
        rest.remove_prefix(parser.advance(*this, rest));
    replaying = false;
}

Terminal::Terminal(TerminalConfig config, TerminalListener* listener)
    : impl_(std::make_unique<Impl>(std::move(config), listener)) {}

Terminal::~Terminal() = default;

std::optional<Terminal::Instant> Terminal::feed(std::string_view bytes, Instant now) {
    impl_->now = now;
    impl_->feed_bytes(bytes);
    return impl_->sync_deadline;
}

void Terminal::end_synchronized_update() {
    impl_->flush_sync();
}

std::optional<Terminal::Instant> Terminal::sync_deadline() const {
    return impl_->sync_deadline;
}

void Terminal::resize(int rows, int columns) {
    impl_->resize(at_least_one(rows), at_least_one(columns));
}

int Terminal::rows() const {
    return impl_->rows;
}

int Terminal::columns() const {
    return impl_->cols;
}

std::uint32_t Terminal::mode() const {
    std::uint32_t m = impl_->modes;
    const std::uint8_t kitty = impl_->screen().kitty_flags;
    if (kitty & 1) m |= mode::disambiguate_esc_codes;
    if (kitty & 8) m |= mode::report_all_keys_as_esc;
    if (impl_->alt_active) m |= mode::alt_screen;
    return m;
}

CursorShape Terminal::cursor_shape() const {
    return impl_->program_cursor_shape.value_or(impl_->config.cursor_shape);
}

Point Terminal::cursor() const {
    return Point{impl_->cur.x, impl_->cur.y};
}

const ColorOverrides& Terminal::color_overrides() const {
    return impl_->overrides;
}

int Terminal::display_offset() const {
    return impl_->display_offset;
}

int Terminal::history_size() const {
    return impl_->history_size();
}

void Terminal::scroll_display(Scroll scroll) {
    const std::int64_t h = impl_->history_size();
    const std::int64_t offset = impl_->display_offset;
    std::int64_t next = offset;
    switch (scroll.kind) {
        case Scroll::Kind::delta:
            next = std::clamp<std::int64_t>(offset + scroll.lines, 0, h);
            break;
        case Scroll::Kind::page_up:
            next = std::min<std::int64_t>(offset + impl_->rows, h);
            break;
        case Scroll::Kind::page_down:
            next = std::max<std::int64_t>(offset - impl_->rows, 0);
            break;
        case Scroll::Kind::top:
            next = h;
            break;
        case Scroll::Kind::bottom:
            next = 0;
            break;
    }
    impl_->display_offset = static_cast<int>(next);
}

const Row* Terminal::line(int line) const {
    const Impl& m = *impl_;
    if (line >= 0) return line < m.rows ? &m.grid()[static_cast<std::size_t>(line)] : nullptr;
    const auto k = static_cast<std::size_t>(-static_cast<std::int64_t>(line));
    if (m.alt_active || k > m.history.size()) return nullptr;
    return m.history.newest_row(k);
}

}  // namespace qv::term
