// WM_IME_COMPOSITION: the input method's strings read from the window's input context;
// where the input method shows its windows.

#include "vela/log.h"
#include "vela/windows/ime_composition.h"
#include "win_error.h"
#include "windows_window.h"

#include <imm.h>

namespace vela {

namespace {

// Reads an input method's composition data for a window and places the input method's own windows.
// A composition message borrows the window's input context, wraps it in a reader and passes that,
// with the message's flags and the window's input handler, to apply_composition. Its answer
// decides whether the default window procedure still gets the message. Each context obtained here
// is released before its function returns, so a reader must not outlive the call that made it.
class ContextReader final : public CompositionReader {
  public:
    explicit ContextReader(HIMC context) : context_(context) {}

    std::optional<std::u16string> read_string(std::uint32_t which) override {
        // With a null buffer the call answers the size in bytes, not in characters, and a negative
        // value is an error. An answer of 6 bytes gives a text of 3 units; 0 gives an empty text,
        // which differs from nullopt.
        LONG bytes = ImmGetCompositionStringW(context_, which, nullptr, 0);
        if (bytes < 0) return std::nullopt;
        std::u16string text(std::size_t(bytes) / sizeof(char16_t), u'\0');
        if (bytes > 0 && ImmGetCompositionStringW(context_, which, text.data(), DWORD(bytes)) < 0)
            return std::nullopt;
        return text;
    }
    std::int32_t cursor_position() override {
        // For GCS_CURSORPOS the return value is the position itself, so no buffer is needed. A
        // negative error code reaches the caller unchanged.
        return std::int32_t(ImmGetCompositionStringW(context_, GCS_CURSORPOS, nullptr, 0));
    }
    std::optional<std::vector<std::uint8_t>> attributes() override {
        LONG bytes = ImmGetCompositionStringW(context_, GCS_COMPATTR, nullptr, 0);
        if (bytes < 0) return std::nullopt;
        // Attributes are one byte for each UTF-16 unit of the composition string, so the byte
        // count is the element count without a division.
        std::vector<std::uint8_t> attributes(static_cast<std::size_t>(bytes));
        if (bytes > 0 &&
            ImmGetCompositionStringW(context_, GCS_COMPATTR, attributes.data(), DWORD(bytes)) < 0)
            return std::nullopt;
        return attributes;
    }

  private:
    HIMC context_;
};

}  // namespace

void set_ime_window_position(HWND hwnd, std::int32_t x, std::int32_t y) {
    HIMC context = ImmGetContext(hwnd);
    if (!context) return;
    COMPOSITIONFORM composition{CFS_POINT, {x, y}, {0, 0, 0, 0}};
    if (!ImmSetCompositionWindow(context, &composition)) log_error(events_log_target, last_error());
    // Index 0 names the first candidate list; the point is in client coordinates, as for the
    // composition window above.
    CANDIDATEFORM candidate{0, CFS_CANDIDATEPOS, {x, y}, {0, 0, 0, 0}};
    if (!ImmSetCandidateWindow(context, &candidate)) log_error(events_log_target, last_error());
    if (!ImmReleaseContext(hwnd, context)) log_error(events_log_target, last_error());
}

LRESULT handle_ime_composition(WindowCore& core, WPARAM wparam, LPARAM lparam) {
    HIMC context = ImmGetContext(core.hwnd);
    if (!context) return DefWindowProcW(core.hwnd, WM_IME_COMPOSITION, wparam, lparam);
    ContextReader reader(context);
    // The handler is out of its slot while it runs, so it may call the window freely.
    auto handler = std::move(core.input_handler);
    bool handled = apply_composition(reader, std::uint32_t(lparam), handler.get());
    // Put back only while the slot is still empty: a handler installed during the call wins over
    // the old one.
    if (handler && !core.input_handler) core.input_handler = std::move(handler);
    if (!ImmReleaseContext(core.hwnd, context)) log_error(events_log_target, last_error());
    if (handled) return 0;
    return DefWindowProcW(core.hwnd, WM_IME_COMPOSITION, wparam, lparam);
}

}  // namespace vela
