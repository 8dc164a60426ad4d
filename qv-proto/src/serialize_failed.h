#pragma once
// Writing a protocol record as its line, where a record without a JSON form is a
// broken invariant that ends the program.

#include "qv-base/json_record.h"
#include "qv-base/result.h"

#include <string>
#include <utility>

namespace qv::proto::detail {

// The records of the protocol always have a JSON form; a value that has none (a NaN
// inside a free JSON value built in code) is a broken invariant, not a runtime error.
[[noreturn]] void serialize_failed(const base::Error& cause);

// The line of a record: its compact JSON text and "\n".
template <class T>
std::string encode_line(const T& value) {
    auto text = base::json::encode(value, {.final_newline = true});
    if (!text) serialize_failed(text.error());
    return std::move(*text);
}

}  // namespace qv::proto::detail
