#pragma once
// The name the main program gives each speech helper's socket, "qv-stt-<pid>-<n>.sock":
// the process id of the program run that asked for the helper, and a number of its own.
// The helper reads that program off the name; the main program's sweep of its run folder
// finds the sockets of ended runs by it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::proto::stt {

// "qv-stt-<pid>-<number>.sock", both in plain decimal.
std::string helper_socket_name(std::uint32_t pid, std::uint64_t number);

// The pid in a helper socket's file name; none for any other name (both numbers plain
// decimal digits, no sign, no leading zero, the pid not 0 and within 32 bits).
std::optional<std::uint32_t> helper_socket_owner(std::string_view file_name);

}  // namespace qv::proto::stt
