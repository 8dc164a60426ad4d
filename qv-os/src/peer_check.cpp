// The check of a local connection's other end, from the system's answer for its process.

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

}  // namespace qv::os
