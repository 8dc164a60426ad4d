// The system clipboard: reading and writing text with metadata, images and file lists.

#include "clipboard.h"

#include "fatal.h"
#include "vela/log.h"
#include "vela/windows/clipboard_rules.h"
#include "vela/windows/image_codec.h"
#include "vela/windows/wide_text.h"
#include "win_error.h"

#include <cstring>
#include <span>
#include <string>

namespace vela {

namespace {

// Moves ClipboardItem values to and from the Windows clipboard. Both public directions register
// the formats, open the clipboard, do their work in write_entries or read_entries, and close it
// again. Metadata travels beside the text in a format of its own, together with a hash of the
// text, and reading accepts it only if the hash fits the text found. Failures to open or write are
// logged and not returned to the caller.
constexpr int open_attempts = 5;
// The pause falls between attempts, so five attempts ask for at most 40 ms of sleep.
constexpr DWORD open_pause_ms = 10;

struct ClipboardFormats {
    UINT png, gif, jfif, svg, text_hash, metadata;
};

// Registers on the first call and keeps the ids for the life of the process. The initialisers
// follow the order of the struct's fields. A failed registration stops the program, so the ids
// handed out are not zero.
const ClipboardFormats& formats() {
    static const ClipboardFormats registered{
        register_clipboard_format(u"PNG"),
        register_clipboard_format(u"GIF"),
        register_clipboard_format(u"JFIF"),
        register_clipboard_format(u"image/svg+xml"),
        register_clipboard_format(text_hash_format_name),
        register_clipboard_format(metadata_format_name),
    };
    return registered;
}

// Gives 0, which is no clipboard format, for images without a registered format here.
UINT image_clipboard_format(ImageFormat format) {
    const auto& f = formats();
    switch (format) {
        case ImageFormat::png:
            return f.png;
        case ImageFormat::jpeg:
            return f.jfif;
        case ImageFormat::gif:
            return f.gif;
        case ImageFormat::svg:
            return f.svg;
        default:
            return 0;
    }
}

std::optional<ImageFormat> image_format_of(UINT format) {
    for (auto image : {ImageFormat::png, ImageFormat::gif, ImageFormat::jpeg, ImageFormat::svg})
        if (image_clipboard_format(image) == format) return image;
    return std::nullopt;
}

// The caller must close the clipboard after true and must not after false.
bool open_clipboard(HWND owner) {
    DWORD error = 0;
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        if (attempt > 0) Sleep(open_pause_ms);
        if (OpenClipboard(owner)) return true;
        error = GetLastError();
    }
    // Puts back the last attempt's error, because last_error() takes it from the thread's state.
    SetLastError(error);
    VELA_LOG_ERROR(clipboard_log_target, "Failed to open clipboard: " + last_error().to_string());
    return false;
}

void close_clipboard() {
    if (!CloseClipboard())
        VELA_LOG_ERROR(clipboard_log_target, "Failed to close clipboard: " + last_error().to_string());
}

// Copies the bytes into a global block and hands it to the clipboard, which must be open. Once
// SetClipboardData succeeds the system owns the block and it must not be freed; until then each
// failure after the allocation frees it here.
Result<void> set_clipboard_data(UINT format, std::span<const std::uint8_t> data) {
    // The clipboard takes movable memory, which has to be locked to get a pointer.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
    if (!block) return fail(last_error());
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return fail("GlobalLock returned null");
    }
    if (!data.empty()) std::memcpy(target, data.data(), data.size());
    GlobalUnlock(block);
    if (!SetClipboardData(format, block)) {
        // Taken before GlobalFree, which could overwrite the thread's last error.
        auto error = last_error();
        GlobalFree(block);
        return fail(std::move(error));
    }
    return {};
}

// UTF-16 with one zero unit at the end.
Result<void> set_clipboard_text(UINT format, std::string_view text) {
    std::u16string units = utf8_to_utf16(text);
    units.push_back(u'\0');
    return set_clipboard_data(format, std::span(reinterpret_cast<const std::uint8_t*>(units.data()),
                                                units.size() * sizeof(char16_t)));
}

// None after a warning when the image cannot be decoded or encoded.
std::optional<std::vector<std::uint8_t>> converted_to_png(const ClipboardImage& image) {
    auto decoded = decode_image(image.format, image.bytes);
    if (!decoded) {
        VELA_LOG_WARN(clipboard_log_target,
                      "Failed to decode image for PNG conversion: " + decoded.error().to_string());
        return std::nullopt;
    }
    auto png = encode_image(ImageFormat::png, *decoded);
    if (!png) {
        VELA_LOG_WARN(clipboard_log_target, "Failed to encode PNG: " + png.error().to_string());
        return std::nullopt;
    }
    return std::move(*png);
}

// Can set two formats for one image: its own and a PNG copy. A missing codec or a failed
// conversion is logged and counts as success, so the item's other entries are still written; a
// failure to set the data is returned.
Result<void> write_image(const ClipboardImage& image) {
    if (!has_codec(image.format)) {
        VELA_LOG_WARN(clipboard_log_target, "image format " + std::string(image_format_label(image.format)) +
                                                " has no codec counterpart; the image is not written");
        return {};
    }
    // Goes in before the PNG copy. Windows lists formats in the order they were set, and
    // read_entries keeps the first image it can read.
    if (image_format_name(image.format)) {
        if (auto set = set_clipboard_data(image_clipboard_format(image.format), image.bytes); !set)
            return set;
    }
    if (!converts_to_png(image.format)) return {};
    auto png = converted_to_png(image);
    if (!png) return {};
    return set_clipboard_data(formats().png, *png);
}

Result<void> write_entries(const ClipboardItem& item) {
    // Drops the earlier contents and makes the window that opened the clipboard its owner, so it
    // comes before the data is set.
    if (!EmptyClipboard()) return fail(last_error());
    const auto& f = formats();
    for (const auto& entry : item.entries) {
        if (const auto* text = std::get_if<ClipboardString>(&entry)) {
            // read_clipboard_string ends a text at its first zero unit. The same cleaned string is
            // both set and hashed, so that a reader can compute the same hash.
            std::string written = clipboard_text_without_zeros(text->text);
            if (auto set = set_clipboard_text(CF_UNICODETEXT, written); !set) return set;
            if (!text->metadata) continue;
            auto hash = clipboard_text_hash_bytes(written);
            if (auto set = set_clipboard_data(f.text_hash, hash); !set) return set;
            if (auto set = set_clipboard_text(f.metadata, *text->metadata); !set) return set;
        } else if (const auto* image = std::get_if<ClipboardImage>(&entry)) {
            if (auto set = write_image(*image); !set) return set;
        }
    }
    return {};
}

// Locks a clipboard block for the scope; the pointer is null when it could not be.
struct LockedBlock {
    HGLOBAL block;
    void* data;
    // The block stays the clipboard's property: it is unlocked at the end of the scope but not
    // freed. A null handle is accepted and leaves data null.
    explicit LockedBlock(HANDLE handle) : block(handle), data(handle ? GlobalLock(handle) : nullptr) {}
    ~LockedBlock() {
        if (data) GlobalUnlock(block);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    // GlobalSize may report more than was asked for at allocation, so readers look for a
    // terminator or take a fixed number of bytes.
    std::span<const std::uint8_t> bytes() const {
        return {static_cast<const std::uint8_t*>(data), data ? GlobalSize(block) : 0};
    }
};

std::optional<std::string> read_clipboard_string(UINT format) {
    LockedBlock locked(GetClipboardData(format));
    if (!locked.data) return std::nullopt;
    auto bytes = locked.bytes();
    // Too short for one unit: an empty text, as distinct from none when the block cannot be
    // locked.
    if (bytes.size() < 2) return std::string();
    std::u16string_view units(static_cast<const char16_t*>(locked.data), bytes.size() / 2);
    // Without a zero unit find gives npos and the whole view is kept, so a missing terminator does
    // not lead past the block.
    units = units.substr(0, units.find(u'\0'));
    return utf16_to_utf8(units);
}

// Gives metadata only if the stored hash equals the hash of the text just read, so metadata left
// from a different text is not attached to this one.
std::optional<std::string> matching_metadata(std::string_view text) {
    const auto& f = formats();
    LockedBlock hash(GetClipboardData(f.text_hash));
    if (!hash.data || hash.bytes().size() < 8) return std::nullopt;
    if (read_text_hash(hash.bytes().first<8>()) != clipboard_text_hash(text)) return std::nullopt;
    return read_clipboard_string(f.metadata);
}

// Names are cut to 63 units plus the terminator. Predefined formats have no registered name and
// give an empty string.
std::string format_name(UINT format) {
    wchar_t name[64] = {};
    int length = GetClipboardFormatNameW(format, name, 64);
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(name), length > 0 ? length : 0));
}

// Takes at most one text, one image and one file list, in the order the formats are listed. A flag
// is set after a successful read, so when a PNG cannot be locked a later CF_DIB can still supply
// the image.
void read_entries(ClipboardItem& item) {
    bool text = false, image = false, files = false;
    int count = CountClipboardFormats();
    UINT format = 0;
    for (int i = 0; i < count; ++i) {
        // Each call takes the previous format and returns the next; 0 starts the list and also
        // marks its end.
        format = EnumClipboardFormats(format);
        if (format == 0) break;
        if (format == CF_UNICODETEXT && !text) {
            auto read = read_clipboard_string(CF_UNICODETEXT);
            if (!read) continue;
            auto metadata = matching_metadata(*read);
            item.entries.emplace_back(ClipboardString{std::move(*read), std::move(metadata)});
            text = true;
        } else if (auto own = image_format_of(format); own && !image) {
            LockedBlock locked(GetClipboardData(format));
            if (!locked.data) continue;
            auto bytes = locked.bytes();
            item.entries.emplace_back(
                ClipboardImage::from_bytes(*own, std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
            image = true;
        } else if (format == CF_DIB && !image) {
            LockedBlock locked(GetClipboardData(format));
            if (!locked.data) continue;
            // CF_DIB data lacks the file header that a BMP file begins with, so it is turned into
            // a whole file first.
            auto file = bmp_file_from_dib(locked.bytes());
            if (!file) continue;
            item.entries.emplace_back(ClipboardImage::from_bytes(ImageFormat::bmp, std::move(*file)));
            image = true;
        } else if (format == CF_HDROP && !files) {
            HANDLE handle = GetClipboardData(format);
            // A list that does not end inside its block is passed over like one that
            // cannot be locked.
            if (!drop_handle_fits(handle)) continue;
            ExternalPaths paths;
            paths_from_hdrop(static_cast<HDROP>(handle), paths.paths);
            item.entries.emplace_back(std::move(paths));
            files = true;
        }
    }
}

}  // namespace

UINT register_clipboard_format(std::u16string_view name) {
    // The API needs a terminated string, which a view does not promise.
    std::u16string terminated(name);
    UINT format = RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(terminated.c_str()));
    if (format == 0)
        stop_program(clipboard_log_target,
                     "Error when registering clipboard format: " + last_error().to_string());
    VELA_LOG_DEBUG(clipboard_log_target,
                   "Registered clipboard format " + utf16_to_utf8(name) + " as " + std::to_string(format));
    return format;
}

void write_to_clipboard(HWND owner, const ClipboardItem& item) {
    // Registers before opening, so a registration that stops the program does not happen while the
    // clipboard is held.
    formats();
    if (!open_clipboard(owner)) return;
    if (auto written = write_entries(item); !written)
        VELA_LOG_ERROR(clipboard_log_target, "Failed to write to clipboard: " + written.error().to_string());
    close_clipboard();
}

// None stands both for a clipboard that could not be opened and for one without usable contents.
std::optional<ClipboardItem> read_from_clipboard(HWND owner) {
    formats();
    if (!open_clipboard(owner)) return std::nullopt;
    ClipboardItem item;
    read_entries(item);
    // Lists what was there while the clipboard is still open, as the enumeration requires.
    if (item.entries.empty()) {
        UINT format = 0;
        while ((format = EnumClipboardFormats(format)) != 0)
            VELA_LOG_WARN(clipboard_log_target,
                          "Try to paste with unsupported clipboard format: " + std::to_string(format) + ", " +
                              format_name(format) + ".");
    }
    // The blocks locked in read_entries are unlocked by now and their contents copied into the
    // item, which therefore outlives the closing.
    close_clipboard();
    if (item.entries.empty()) return std::nullopt;
    return item;
}

}  // namespace vela
