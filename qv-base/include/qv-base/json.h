#pragma once
// Strict JSON: the value tree (json_value.h), reading a text into it, and writing it
// back (json_writer.h). Records with named fields are read and written through
// json_record.h instead, which builds on the same reader and writer.
//
// The reader takes exactly one value with only white space (space, tab, line feed,
// carriage return) around it. It refuses trailing text, nesting deeper than the limit,
// ill-formed UTF-8 in strings, lone surrogates in \u escapes, and numbers that overflow
// a double; a refusal is one line such as "trailing characters at line 1 column 16" or
// "EOF while parsing a value at line 1 column 0". Objects keep every member in order,
// a repeated key included: refusing duplicates is the business of the record readers.

#include "qv-base/json_source.h"
#include "qv-base/json_value.h"
#include "qv-base/json_writer.h"
#include "qv-base/result.h"

#include <string_view>

namespace qv::base::json {

Result<Value> parse(std::string_view text, ReadOptions options = {});

}  // namespace qv::base::json
