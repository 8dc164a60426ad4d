#pragma once
// The check of the process at the other end of a local connection that only a side's own
// processes may hold. The socket's folder is this user's alone, which keeps everybody
// else out; the check is a second lock against this user's other programs, so where the
// system cannot name the other end at all, the connection goes on unchecked.

#include "qv-base/result.h"
#include "qv-os/socket.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace qv::os {

struct PeerCheck {
    enum class Outcome : std::uint8_t {
        ours,       // the process at the other end is one of ours
        unchecked,  // the system cannot name that process: nothing is checked
        stranger,   // another process: refused
        unknown,    // the question failed on a system that can answer it: refused
    };
    Outcome outcome = Outcome::unknown;
    std::uint32_t pid = 0;  // ours and stranger: the process at the other end
    qv::base::Error error;  // unchecked and unknown: why that process is not known

    bool admitted() const { return outcome == Outcome::ours || outcome == Outcome::unchecked; }
};

// What the answer to LocalStream::peer_pid makes of the other end, `ours` telling which
// processes belong.
PeerCheck check_peer(const std::expected<std::uint32_t, PeerPidError>& peer,
                     const std::function<bool(std::uint32_t pid)>& ours);

// The process at the other end of a loopback connection, once its owner is known: only a
// program of this user is looked for (`find`, which may walk over this user's processes);
// for another user's, or an owner that cannot be read, none without a look.
std::optional<std::uint32_t> peer_process_of(PeerOwner owner,
                                             const std::function<std::optional<std::uint32_t>()>& find);

}  // namespace qv::os
