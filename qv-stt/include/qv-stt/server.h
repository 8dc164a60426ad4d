#pragma once
// The speech helper's socket server: one connection from the program that started the
// helper, hello, requests answered one at a time, cancel acted on at once by the reader
// thread, an idle calibration while nothing else is asked, and one of four ways out.

#include "qv-base/result.h"
#include "qv-os/peer_check.h"
#include "qv-stt/service.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

namespace qv::stt {

enum class LeaveReason : std::uint8_t { asked_to_leave, idle, shell_disconnected, nobody_connected };

// "asked to leave", "idle", "the shell disconnected", "nobody connected".
std::string_view leave_text(LeaveReason reason);

// The log target of the helper's leaving, whichever way it leaves.
inline constexpr std::string_view leaving_log_target = "qv_stt";

// Why a helper leaves at once, whatever it is doing, when nobody is left to serve.
inline constexpr std::string_view parent_ended_text = "the program that started the helper ended";

// Whether one process descends from another (or is it), as qv::os::descends_from tells
// it or as a test makes it up.
using DescendsFrom = std::function<bool(std::uint32_t process, std::uint32_t ancestor)>;

// Whether a helper has its program still above it at start: `parent` started the helper,
// `owner` is the program that the socket's name names as the one that asked for it (0: a
// socket named otherwise). The parent is that program, or a wrapper script run by it. A
// parent that is neither (init or a subreaper took the helper over after the program
// ended, or the id passed on to another program) leaves nobody to serve; so does none.
bool serves_its_program(std::uint32_t parent, std::uint32_t owner, const DescendsFrom& descends);

// What the helper makes of the process at the other end of a connection: its parent gets
// in, and so does the program that the socket's name names while the parent descends from
// it (the program that ran the helper through a wrapper script); any other process, the
// user's shell or desktop above that program too, is a stranger. Where the system cannot
// name that process, the connection is taken unchecked.
os::PeerCheck check_client(const std::expected<std::uint32_t, os::PeerPidError>& peer, std::uint32_t parent,
                           std::uint32_t owner, const DescendsFrom& descends);

// Serves the socket at `socket_path` until the peer leaves, says bye or stays silent for
// the idle time. Fails only when the socket's folder, the socket, the connection's
// second handle or the reader thread cannot be made.
base::Result<LeaveReason> serve(const std::filesystem::path& socket_path, std::chrono::milliseconds idle,
                                ServiceState& state);

}  // namespace qv::stt
