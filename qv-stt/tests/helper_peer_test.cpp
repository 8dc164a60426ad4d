// Whom a speech helper serves: its program still above it at start, and the process at the
// other end of its socket, with the helper run directly or through a wrapper script, the
// socket named after the program or not, and the system's answer for that process made up
// (as the editions of Windows that cannot name it answer).

#include "qv-os/error.h"
#include "qv-os/process_list.h"
#include "qv-stt/server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

namespace {

using qv::os::PeerCheck;
using qv::os::PeerPidError;

// 1 is init; 100 the user's shell, which ran 200, the main program, and 500, another
// program; 200 ran 300, a wrapper script; 600 is a subreaper (the user's service manager).
const std::map<std::uint32_t, std::uint32_t> helper_lineage = {
    {100, 1}, {200, 100}, {300, 200}, {500, 100}, {600, 1}};

bool descends_in_lineage(std::uint32_t process, std::uint32_t ancestor) {
    return qv::os::descends_from(process, ancestor, [](std::uint32_t pid) -> std::optional<std::uint32_t> {
        auto found = helper_lineage.find(pid);
        if (found == helper_lineage.end()) return std::nullopt;
        return found->second;
    });
}

TEST(HelperPeer, AHelperServesOnlyWhileItsProgramIsAboveIt) {
    struct Case {
        std::string name;
        std::uint32_t parent;
        std::uint32_t owner;
        bool serves;
    };
    const Case cases[] = {
        {"started by the program", 200, 200, true},
        {"started by a wrapper script the program ran", 300, 200, true},
        {"a socket named otherwise", 300, 0, true},
        {"no parent", 0, 0, false},
        {"no parent for a named socket", 0, 200, false},
        {"taken over by init", 1, 200, false},
        {"taken over by a subreaper", 600, 200, false},
        {"the program's id passed on to another program", 300, 500, false},
        {"a socket named after a program further up", 300, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::stt::serves_its_program(c.parent, c.owner, descends_in_lineage), c.serves);
    }
}

#ifdef _WIN32
constexpr int not_supported_code = 10045;  // WSAEOPNOTSUPP
constexpr int reset_code = 10054;          // WSAECONNRESET
#else
constexpr int not_supported_code = EOPNOTSUPP;
constexpr int reset_code = ENOTCONN;
#endif

TEST(HelperPeer, OnlyTheParentOrTheProgramAboveAWrapperGetsIn) {
    const std::expected<std::uint32_t, PeerPidError> cannot_name =
        std::unexpected(PeerPidError{true, qv::os::os_error(not_supported_code)});
    const std::expected<std::uint32_t, PeerPidError> failed =
        std::unexpected(PeerPidError{false, qv::os::os_error(reset_code)});
    struct Case {
        std::string name;
        std::uint32_t parent;
        std::uint32_t owner;
        std::expected<std::uint32_t, PeerPidError> peer;
        PeerCheck::Outcome outcome;
    };
    const Case cases[] = {
        // The main program runs the helper itself.
        {"direct: the program", 200, 200, 200, PeerCheck::Outcome::ours},
        {"direct: the shell above it", 200, 200, 100, PeerCheck::Outcome::stranger},
        {"direct: init", 200, 200, 1, PeerCheck::Outcome::stranger},
        {"direct: another program", 200, 200, 500, PeerCheck::Outcome::stranger},
        {"direct: the helper's own child", 200, 200, 700, PeerCheck::Outcome::stranger},
        {"direct: a peer named as none", 200, 200, 0, PeerCheck::Outcome::stranger},
        // The main program runs a wrapper script, which runs the helper.
        {"wrapper: the program above it", 300, 200, 200, PeerCheck::Outcome::ours},
        {"wrapper: the script", 300, 200, 300, PeerCheck::Outcome::ours},
        {"wrapper: the shell above the program", 300, 200, 100, PeerCheck::Outcome::stranger},
        {"wrapper: another program", 300, 200, 500, PeerCheck::Outcome::stranger},
        // A socket that names no program: the parent alone.
        {"unnamed: the parent", 300, 0, 300, PeerCheck::Outcome::ours},
        {"unnamed: the program above the parent", 300, 0, 200, PeerCheck::Outcome::stranger},
        {"unnamed: a peer named as none", 300, 0, 0, PeerCheck::Outcome::stranger},
        // A socket that names a program the parent does not descend from.
        {"named after a stranger: that program", 300, 500, 500, PeerCheck::Outcome::stranger},
        // The system cannot name the peer, or the question failed.
        {"direct: a system that cannot name peers", 200, 200, cannot_name, PeerCheck::Outcome::unchecked},
        {"wrapper: a system that cannot name peers", 300, 200, cannot_name, PeerCheck::Outcome::unchecked},
        {"direct: a question that failed", 200, 200, failed, PeerCheck::Outcome::unknown},
        {"wrapper: a question that failed", 300, 200, failed, PeerCheck::Outcome::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerCheck check = qv::stt::check_client(c.peer, c.parent, c.owner, descends_in_lineage);
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.admitted(),
                  c.outcome == PeerCheck::Outcome::ours || c.outcome == PeerCheck::Outcome::unchecked);
        if (c.peer) {
            EXPECT_EQ(check.pid, *c.peer);
        }
    }
}

}  // namespace
