#pragma once
// Clipboard items: an ordered list of text, image and file-list entries.

#include "vela/external_paths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vela {

enum class ImageFormat : std::uint8_t { png, jpeg, webp, gif, svg, bmp, tiff, ico, pnm };

struct ClipboardString {
    std::string text{};
    // The framework's own data about the text; opaque to the platform.
    std::optional<std::string> metadata{};
    friend bool operator==(const ClipboardString&, const ClipboardString&) = default;
};

struct ClipboardImage {
    ImageFormat format = ImageFormat::png;
    std::vector<std::uint8_t> bytes{};
    // Derived from the bytes, so equal images have equal ids.
    std::uint64_t id = 0;

    static ClipboardImage from_bytes(ImageFormat format, std::vector<std::uint8_t> bytes);
    friend bool operator==(const ClipboardImage&, const ClipboardImage&) = default;
};

using ClipboardEntry = std::variant<ClipboardString, ClipboardImage, ExternalPaths>;

struct ClipboardItem {
    std::vector<ClipboardEntry> entries{};
    friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

}  // namespace vela
