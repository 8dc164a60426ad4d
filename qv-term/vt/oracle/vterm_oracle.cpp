// The libvterm reference screen: UTF-8 input, the alternate screen on, output to the host
// dropped, and lines pushed off the top copied into a ring when history is asked for.
// Screen text is read cell by cell, wide cells stepped over and line ends trimmed.

#include "vterm_oracle.h"

#include "qv-base/unicode.h"
#include "qv-base/utf.h"

#include <vterm.h>

#include <vector>

namespace qv::term::oracle {

// The constructor gives libvterm this object's address as the user pointer, so the State must stay
// in place and outlive vt. The ring's size is fixed there too, and next is the slot the coming
// line goes into.
struct VtermScreen::State {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int rows = 0;
    int columns = 0;
    std::vector<std::vector<VTermScreenCell>> ring;
    std::size_t next = 0;
    std::size_t pushed = 0;

    static int push_line(int cols, const VTermScreenCell* cells, void* user) {
        auto* s = static_cast<State*>(user);
        // Counted before the ring is looked at, so lines_pushed() is right even with a history of
        // 0.
        ++s->pushed;
        if (s->ring.empty()) return 1;
        std::vector<VTermScreenCell>& slot = s->ring[s->next];
        slot.assign(cells, cells + cols);
        // With three slots next runs 0, 1, 2, 0, so the fourth line overwrites the oldest.
        s->next = (s->next + 1) % s->ring.size();
        return 1;
    }
};

namespace {

void discard_output(const char*, std::size_t, void*) {}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns, std::size_t history) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.rows = rows;
    s.columns = columns;
    s.ring.resize(history);
    s.vt = vterm_new(rows, columns);
    vterm_set_utf8(s.vt, 1);
    vterm_output_set_callback(s.vt, discard_output, nullptr);
    s.screen = vterm_obtain_screen(s.vt);
    vterm_screen_enable_altscreen(s.screen, 1);
    // Static because libvterm keeps the pointer, not a copy. One table serves every VtermScreen,
    // since the State comes in through user.
    static VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = &State::push_line;
    vterm_screen_set_callbacks(s.screen, &callbacks, &s);
    vterm_screen_reset(s.screen, 1);
}

VtermScreen::~VtermScreen() {
    // This runs before state_ is destroyed, so the State is still there while libvterm shuts down.
    // The screen belongs to vt and goes with it.
    vterm_free(state_->vt);
}

void VtermScreen::feed(std::string_view bytes) {
    vterm_input_write(state_->vt, bytes.data(), bytes.size());
}

std::string VtermScreen::screen_text() const {
    const State& s = *state_;
    std::string out;
    for (int row = 0; row < s.rows; ++row) {
        std::string line;
        for (int col = 0; col < s.columns;) {
            VTermScreenCell cell;
            vterm_screen_get_cell(s.screen, VTermPos{row, col}, &cell);
            // An empty cell still takes a column, so text after it keeps its place.
            if (cell.chars[0] == 0) {
                line += ' ';
            } else {
                for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                    qv::base::append_utf8(line, cell.chars[i]);
                }
            }
            // A wide cell at column 4 leads on to column 6. The fallback of 1 keeps the loop
            // moving.
            col += cell.width > 0 ? cell.width : 1;
        }
        out += qv::base::trim_white_space_end(line);
        out += '\n';
    }
    return out;
}

int VtermScreen::cursor_row() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(state_->vt), &pos);
    return pos.row;
}

int VtermScreen::cursor_column() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(state_->vt), &pos);
    return pos.col;
}

std::size_t VtermScreen::lines_pushed() const {
    return state_->pushed;
}

}  // namespace qv::term::oracle
