#pragma once
// A toast notification's content as a tree of elements, which the Windows side turns
// into the system's XML document, and the tag that names a toast by its id.

#include "vela/backend/notification.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela {

struct ToastElement {
    std::string name;
    // In the order they are set.
    std::vector<std::pair<std::string, std::string>> attributes{};
    // The element's inner text, set as one text node; none for an element without text.
    std::optional<std::string> text{};
    std::vector<ToastElement> children{};
    friend bool operator==(const ToastElement&, const ToastElement&) = default;
};

// "toast" with "visual" (title and body), "actions" when there are any, and the silent
// "audio" last.
ToastElement toast_content(const Notification& notification);

// SipHash-1-3 with a zero key.
std::uint64_t siphash13(std::string_view bytes);

// The hash of the id's bytes followed by 0xFF, as 16 lower-case hexadecimal digits.
std::string notification_tag(std::string_view id);

}  // namespace vela
