// Writing layout.json in the pretty form and reading it back.

#include "qv-proto/layout.h"

#include "qv-base/json_record.h"

#include "serialize_failed.h"

namespace qv::proto {

std::string serialize_saved_layout(const SavedLayout& layout) {
    auto text = json::encode(layout, {.pretty = true});
    if (!text) detail::serialize_failed(text.error());
    return std::move(*text);
}

base::Result<SavedLayout> parse_saved_layout(std::string_view text) {
    return json::decode<SavedLayout>(text);
}

}  // namespace qv::proto
