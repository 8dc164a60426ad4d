#pragma once
// The speech helper's socket server: one connection from the program that started the
// helper, hello, requests answered one at a time, cancel acted on at once by the reader
// thread, an idle calibration while nothing else is asked, and one of four ways out.

#include "qv-base/result.h"
#include "qv-stt/service.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::stt {

enum class LeaveReason : std::uint8_t { asked_to_leave, idle, shell_disconnected, nobody_connected };

// "asked to leave", "idle", "the shell disconnected", "nobody connected".
std::string_view leave_text(LeaveReason reason);

// The log target of the helper's leaving, whichever way it leaves.
inline constexpr std::string_view leaving_log_target = "qv_stt";

// Why a helper leaves at once, whatever it is doing, when nobody is left to serve.
inline constexpr std::string_view parent_ended_text = "the program that started the helper ended";

// The program that asked for a helper on this socket: the main program names each
// helper's socket "qv-stt-<its process id>-<n>.sock". None for a socket named otherwise.
std::optional<std::uint32_t> socket_owner(const std::filesystem::path& socket_path);

// Serves the socket at `socket_path` until the peer leaves, says bye or stays silent for
// the idle time. Fails only when the socket's folder, the socket, the connection's
// second handle or the reader thread cannot be made.
base::Result<LeaveReason> serve(const std::filesystem::path& socket_path, std::chrono::milliseconds idle,
                                ServiceState& state);

}  // namespace qv::stt
