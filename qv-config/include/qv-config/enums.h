#pragma once
// The closed sets of words that settings fields and shortcuts take. Each value is named
// by one lower-case text; the file and the control protocol carry the text, never the
// number. The order of the texts is part of the contract: it is the order in messages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::config {

// The agent gate's autonomy mode; the control protocol uses the same texts.
enum class AgentMode : std::uint8_t { watch, ask, trusted };
// What a global shortcut runs, in the order in which shortcuts are resolved.
enum class Action : std::uint8_t { dictate, overlay, dictate_to_terminal, dictate_and_send, agent_stop };

enum class GpuMode : std::uint8_t { lean, default_ };
enum class Theme : std::uint8_t { system, light, dark };
enum class WindowBackend : std::uint8_t { x11, wayland, auto_ };
enum class EscHides : std::uint8_t { idle_shell, never, always };
enum class TerminalPalette : std::uint8_t { dark, light, follow_theme };
enum class Osc52 : std::uint8_t { off, write, read_write };
enum class CursorShape : std::uint8_t { block, beam, underline };
enum class Cleanup : std::uint8_t { raw, lite };
enum class PasteMethod : std::uint8_t { auto_, portal, xtest, clipboard };
enum class PasteCombo : std::uint8_t { ctrl_v, ctrl_shift_v };
enum class OrbVisible : std::uint8_t { while_dictating, always, never };
enum class Corner : std::uint8_t { top_left, top_right, bottom_left, bottom_right };
enum class ContextCapture : std::uint8_t { off, title, title_and_screenshot };
enum class KeldaInject : std::uint8_t { all, agents, none };
enum class AccountMode : std::uint8_t { required, off };

// texts[i] names the value whose underlying number is i.
template <class E>
struct EnumTexts;

namespace detail {
template <class... T>
constexpr auto text_array(T... texts) {
    return std::array<std::string_view, sizeof...(T)>{texts...};
}
}  // namespace detail

#define QV_CONFIG_ENUM_TEXTS(E, ...)                                   \
    template <>                                                        \
    struct EnumTexts<E> {                                              \
        static constexpr auto texts = detail::text_array(__VA_ARGS__); \
    }

QV_CONFIG_ENUM_TEXTS(AgentMode, "watch", "ask", "trusted");
QV_CONFIG_ENUM_TEXTS(Action, "dictate", "overlay", "dictate-to-terminal", "dictate-and-send", "agent-stop");
QV_CONFIG_ENUM_TEXTS(GpuMode, "lean", "default");
QV_CONFIG_ENUM_TEXTS(Theme, "system", "light", "dark");
QV_CONFIG_ENUM_TEXTS(WindowBackend, "x11", "wayland", "auto");
QV_CONFIG_ENUM_TEXTS(EscHides, "idle-shell", "never", "always");
QV_CONFIG_ENUM_TEXTS(TerminalPalette, "dark", "light", "follow-theme");
QV_CONFIG_ENUM_TEXTS(Osc52, "off", "write", "read-write");
QV_CONFIG_ENUM_TEXTS(CursorShape, "block", "beam", "underline");
QV_CONFIG_ENUM_TEXTS(Cleanup, "raw", "lite");
QV_CONFIG_ENUM_TEXTS(PasteMethod, "auto", "portal", "xtest", "clipboard");
QV_CONFIG_ENUM_TEXTS(PasteCombo, "ctrl-v", "ctrl-shift-v");
QV_CONFIG_ENUM_TEXTS(OrbVisible, "while-dictating", "always", "never");
QV_CONFIG_ENUM_TEXTS(Corner, "top-left", "top-right", "bottom-left", "bottom-right");
QV_CONFIG_ENUM_TEXTS(ContextCapture, "off", "title", "title-and-screenshot");
QV_CONFIG_ENUM_TEXTS(KeldaInject, "all", "agents", "none");
QV_CONFIG_ENUM_TEXTS(AccountMode, "required", "off");
#undef QV_CONFIG_ENUM_TEXTS

template <class E>
concept TextEnum = requires {
    EnumTexts<E>::texts;
};

// All texts of E, in order.
template <TextEnum E>
constexpr const auto& enum_texts() {
    return EnumTexts<E>::texts;
}

template <TextEnum E>
constexpr std::string_view to_text(E value) {
    return EnumTexts<E>::texts[static_cast<std::size_t>(value)];
}

// Exact, byte-for-byte match: no case folding, no trimming, no aliases.
template <TextEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
    const auto& texts = EnumTexts<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace qv::config
