#pragma once
// The records that the concurrent writers of the replace test put into one file: a head
// line, a body whose size and bytes depend on the writer and the sequence number, and a
// tail that repeats the head. A torn or mixed file cannot pass check_replace_record.

#include "qv-base/format.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace qv::os::testing {

inline std::string make_replace_record(int writer, int sequence) {
    std::string head = qv::base::format("writer {} record {}\n", writer, sequence);
    // Sizes from a few bytes to about 200 KiB, so that some writes take many calls.
    std::size_t size = static_cast<std::size_t>((writer * 7919 + sequence * 104729) % 200000) + 1;
    char fill = static_cast<char>('a' + (writer * 31 + sequence) % 26);
    return head + std::string(size, fill) + "\n" + head;
}

inline bool check_replace_record(std::string_view text) {
    std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) return false;
    int writer = 0;
    int sequence = 0;
    std::string head(text.substr(0, line_end + 1));
    if (std::sscanf(head.c_str(), "writer %d record %d\n", &writer, &sequence) != 2) return false;
    return text == make_replace_record(writer, sequence);
}

}  // namespace qv::os::testing
