#pragma once
// What a person at a console sees of the running app's answer to one socket command: an
// error line, the reply's data as compact JSON, or for the gate, tabs, connector hub and
// status a few lines laid out for reading. A missing or mistyped key never fails the
// printing; it prints a default. In the laid-out lines every string from the reply is
// shown with control characters made visible, so a reply cannot drive the terminal.

#include "qv-proto/request.h"
#include "qv-proto/response.h"

#include <cstdint>
#include <string>

namespace qv::shell {

struct PrintedReply {
    std::string out;  // for the standard output
    std::string err;  // for the standard error
    int exit_code = 0;
};

// The text of print_reply without printing it.
PrintedReply render_reply(const proto::Request& request, const proto::Response& response, bool json);

// Prints the reply; 1 when its ok is false, else 0.
int print_reply(const proto::Request& request, const proto::Response& response, bool json);

// " (12:05 left)": minutes, and seconds as two digits.
std::string format_time_left(std::uint64_t seconds);

}  // namespace qv::shell
