// OSC strings: titles, colours, hyperlinks and the clipboard.

#include "impl.h"

#include "qv-base/base64.h"
#include "qv-base/utf.h"

#include <charconv>
#include <optional>

namespace qv::term {

namespace {

// The text with every ill-formed part of its UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes) {
    // When first_invalid_utf8 finds nothing it returns the size, so well-formed text is copied as
    // it is; only the rest takes the round trip through UTF-16, whose lossy steps do the
    // replacing.
    if (qv::base::first_invalid_utf8(bytes) == bytes.size()) return std::string(bytes);
    return qv::base::utf16_to_utf8_lossy(qv::base::utf8_to_utf16_lossy(bytes));
}

// The whole text must be one non-negative number that fits an int: empty text, trailing characters
// and overflow all give nullopt.
std::optional<int> parse_number(std::string_view text) {
    int v = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

// Splits off the text before the next ';'.
std::string_view next_field(std::string_view& rest) {
    std::size_t semi = rest.find(';');
    std::string_view field = rest.substr(0, semi);
    // Without a ';' the field is everything and the rest becomes empty, which ends the callers'
    // loops. An empty field after a final ';' therefore looks the same as no field.
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    return field;
}

// Takes one to four digits, so the value is at most 0xFFFF and parse_color can scale it in 32
// bits.
std::optional<std::uint32_t> parse_hex(std::string_view text) {
    std::uint32_t v = 0;
    if (text.empty() || text.size() > 4) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The colour specifications of X11 that programs send: "rgb:r/g/b" with one to four hex
// digits per channel (scaled to the channel's range), and "#rgb" to "#rrrrggggbbbb"
// (the digits are the high bits).
std::optional<Rgb> parse_color(std::string_view spec) {
    std::uint8_t out[3];
    if (spec.starts_with("rgb:")) {
        spec.remove_prefix(4);
        for (int k = 0; k < 3; ++k) {
            std::size_t slash = spec.find('/');
            // The first two channels must be followed by a slash and the third must not, so two or
            // four channels are refused.
            if ((k < 2) == (slash == std::string_view::npos)) return std::nullopt;
            std::string_view part = spec.substr(0, slash);
            std::optional<std::uint32_t> v = parse_hex(part);
            if (!v) return std::nullopt;
            const std::uint32_t max = (1u << (4 * part.size())) - 1;
            // Rounded to the nearest: "8" has max 15 and gives (8 * 255 + 7) / 15 = 136, and "f"
            // gives 255. The part is not empty here, so max is never 0.
            out[k] = static_cast<std::uint8_t>((*v * 255 + max / 2) / max);
            spec = k < 2 ? spec.substr(slash + 1) : std::string_view();
        }
        return Rgb{out[0], out[1], out[2]};
    }
    if (spec.starts_with("#")) {
        spec.remove_prefix(1);
        if (spec.empty() || spec.size() % 3 != 0 || spec.size() > 12) return std::nullopt;
        const std::size_t n = spec.size() / 3;
        for (std::size_t k = 0; k < 3; ++k) {
            std::optional<std::uint32_t> v = parse_hex(spec.substr(k * n, n));
            if (!v) return std::nullopt;
            // One digit becomes the high four bits, so "#f00" has red 0xF0, where "rgb:f/0/0" has
            // 0xFF. Longer ones keep their top eight bits: with n = 3 the shift is 4 and "abc"
            // gives 0xAB.
            out[k] = static_cast<std::uint8_t>(n == 1 ? *v << 4 : *v >> (4 * n - 8));
        }
        return Rgb{out[0], out[1], out[2]};
    }
    return std::nullopt;
}

}  // namespace

void Terminal::Impl::osc_dispatch(std::string_view payload, StringTerminator t) {
    std::string_view args = payload;
    // next_field moves args past the code, so the handlers below get only what follows the first
    // ';'.
    std::optional<int> code = parse_number(next_field(args));
    if (!code) return;
    switch (*code) {
        case 0:
        case 2:
            set_title(valid_utf8(args));
            break;
        case 4:
        case 10:
        case 11:
        case 12:
            osc_color(*code, args, t);
            break;
        case 8:
            osc_hyperlink(args);
            break;
        case 52:
            osc_clipboard(args, t);
            break;
        case 104:
        case 110:
        case 111:
        case 112:
            osc_reset_colors(*code, args);
            break;
        default:
            break;
    }
}

void Terminal::Impl::set_title(std::string text) {
    title = std::move(text);
    if (title.empty()) {
        listener->title_reset();
    } else {
        listener->title_changed(title);
    }
}

void Terminal::Impl::push_title() {
    // A full stack loses its oldest title, so a push always saves the current one.
    if (title_stack.size() == detail::title_stack_limit) title_stack.erase(title_stack.begin());
    title_stack.push_back(title);
}

void Terminal::Impl::pop_title() {
    if (title_stack.empty()) return;
    std::string t = std::move(title_stack.back());
    title_stack.pop_back();
    // Going through set_title tells the listener too, as a reset when the saved title was empty.
    set_title(std::move(t));
}

void Terminal::Impl::osc_color(int code, std::string_view args, StringTerminator t) {
    // Shared by all the colour codes: "?" asks the listener, with a responder that holds the
    // reply's prefix and the terminator the program used; a colour is stored as an override. An
    // entry outside the table or a colour that doesn't parse changes nothing.
    auto apply = [&](int entry, std::string_view spec, std::string prefix) {
        if (entry < 0 || entry >= static_cast<int>(color_table_size)) return;
        if (spec == "?") {
            listener->color_query(entry, ColorResponder(std::move(prefix), t));
        } else if (std::optional<Rgb> rgb = parse_color(spec)) {
            overrides[static_cast<std::size_t>(entry)] = *rgb;
        }
    };
    if (code == 4) {
        // Pairs of entry and colour.
        while (!args.empty()) {
            std::optional<int> entry = parse_number(next_field(args));
            std::string_view spec = next_field(args);
            // A bad entry number ends the list, but the pairs before it stay applied; a bad colour
            // only skips its own pair.
            if (!entry) return;
            apply(*entry, spec, "4;" + std::to_string(*entry));
        }
        return;
    }
    // OSC 10 may go on with the colours of 11 and 12, and 11 with 12.
    for (int c = code; c <= 12 && !args.empty(); ++c) {
        apply(named::foreground + (c - 10), next_field(args), std::to_string(c));
    }
}

void Terminal::Impl::osc_reset_colors(int code, std::string_view args) {
    if (code != 104) {
        overrides[static_cast<std::size_t>(named::foreground + (code - 110))].reset();
        return;
    }
    if (args.empty()) {
        // Without arguments only the first 256 entries are reset; overrides of later ones stay.
        for (std::size_t i = 0; i < 256; ++i)
            overrides[i].reset();
        return;
    }
    while (!args.empty()) {
        std::optional<int> entry = parse_number(next_field(args));
        // Unlike in osc_color, a bad number is passed over and the entries after it are still
        // reset.
        if (entry && *entry < static_cast<int>(color_table_size))
            overrides[static_cast<std::size_t>(*entry)].reset();
    }
}

// Bounds of a link's parts. A longer one is not taken as a link (its text shows without
// one), so that a line of the history holds a few kilobytes of links at most.
constexpr std::size_t max_link_uri = 2083;
constexpr std::size_t max_link_id = 250;

void Terminal::Impl::osc_hyperlink(std::string_view args) {
    // Only the first ';' separates, so the URI may hold more of them. Without one the current link
    // stays as it was.
    const std::size_t semi = args.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view params = args.substr(0, semi);
    std::string_view uri = args.substr(semi + 1);
    // An empty URI is how a program ends its link.
    if (uri.empty() || uri.size() > max_link_uri) {
        link.reset();
        return;
    }
    std::string id;
    while (!params.empty()) {
        const std::size_t colon = params.find(':');
        std::string_view kv = params.substr(0, colon);
        // Parameters are separated by ':'; those other than id are ignored, and the last id wins.
        if (kv.starts_with("id=")) id = valid_utf8(kv.substr(3));
        params = colon == std::string_view::npos ? std::string_view() : params.substr(colon + 1);
    }
    // Measured after the repair, which can turn one bad byte into the three of U+FFFD.
    if (id.size() > max_link_id) {
        link.reset();
        return;
    }
    link = std::make_shared<const Hyperlink>(Hyperlink{std::move(id), valid_utf8(uri)});
}

void Terminal::Impl::osc_clipboard(std::string_view args, StringTerminator t) {
    const std::size_t semi = args.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view selection = args.substr(0, semi);
    std::string_view data = args.substr(semi + 1);
    // The clipboard is meant when no selection is named or 'c' is among the letters, so "pc" is
    // the clipboard and "p" the selection.
    const ClipboardKind kind = selection.empty() || selection.find('c') != std::string_view::npos
                                   ? ClipboardKind::clipboard
                                   : ClipboardKind::selection;
    if (data == "?") {
        // Reading needs store_and_load; otherwise the query goes unanswered. Storing, below, needs
        // only something other than none.
        if (config.clipboard == ClipboardAccess::store_and_load) {
            listener->clipboard_load(kind, ClipboardResponder(std::string(selection), t));
        }
        return;
    }
    if (config.clipboard == ClipboardAccess::none) return;
    // Anything but strict base64 is dropped rather than guessed at.
    qv::base::Result<std::string> text = qv::base::base64_decode(data);
    if (!text) return;
    // The decoded bytes can be anything, so they are made valid UTF-8 before the listener gets
    // them.
    listener->clipboard_store(kind, valid_utf8(*text));
}

}  // namespace qv::term
