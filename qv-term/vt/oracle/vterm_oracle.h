#pragma once
// libvterm's screen layer behind a small interface: the oracle of the differential
// test and the reference of the benchmark. Linux only (Debian's libvterm-dev); nothing
// of the product uses it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qv::term::oracle {

class VtermScreen {
  public:
    // history: how many lines pushed off the top are copied into a ring, as a terminal
    // keeping history would (0 keeps none).
    VtermScreen(int rows, int columns, std::size_t history = 0);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes);
    // As Terminal::screen_text(): one line per row, trailing blanks removed.
    std::string screen_text() const;
    int cursor_row() const;
    int cursor_column() const;
    std::size_t lines_pushed() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qv::term::oracle
