// Clipboard images: an image's id, the hash of its bytes.

#include "vela/clipboard.h"

#include <functional>
#include <string_view>
#include <utility>

namespace vela {

ClipboardImage ClipboardImage::from_bytes(ImageFormat format, std::vector<std::uint8_t> bytes) {
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::uint64_t id = std::hash<std::string_view>{}(view);
    return ClipboardImage{format, std::move(bytes), id};
}

}  // namespace vela
