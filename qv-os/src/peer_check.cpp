// The check of a local connection's other end, from the system's answer for its process,
// and the look for a loopback connection's process, which only a program of this user gets.

#include "qv-os/peer_check.h"

namespace qv::os {

PeerCheck check_peer(const std::expected<std::uint32_t, PeerPidError>& peer,
                     const std::function<bool(std::uint32_t pid)>& ours) {
    PeerCheck check;
    if (!peer) {
        check.outcome = peer.error().unsupported ? PeerCheck::Outcome::unchecked : PeerCheck::Outcome::unknown;
        check.error = peer.error().error;
        return check;
    }
    check.pid = *peer;
    check.outcome = ours(*peer) ? PeerCheck::Outcome::ours : PeerCheck::Outcome::stranger;
    return check;
}

std::optional<std::uint32_t> peer_process_of(PeerOwner owner,
                                             const std::function<std::optional<std::uint32_t>()>& find) {
    if (owner != PeerOwner::this_user) return std::nullopt;
    return find();
}

}  // namespace qv::os
