// What a side that lets in only its own processes makes of a local connection's other end,
// from the system's answer for that process (made up here, as the editions of Windows that
// cannot name it answer), the walk up the parents that tells which processes are ours, and
// the check of a recorded parent against the processes' creation times; and which loopback
// peers' processes are looked for.

#include "qv-os/error.h"
#include "qv-os/peer_check.h"
#include "qv-os/process_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

namespace {

using qv::os::PeerCheck;
using qv::os::PeerPidError;

// The system error codes of a question for the peer's process that the system does not
// know, and of failures that have another cause.
struct CodeCase {
    int code;
    bool unsupported;
};

#ifdef _WIN32
// WSAEOPNOTSUPP, WSAEINVAL; WSAECONNRESET, WSAENOTSOCK, WSAENOTCONN.
const CodeCase code_cases[] = {{10045, true}, {10022, true}, {10054, false}, {10038, false}, {10057, false}};
#else
const CodeCase code_cases[] = {
    {EOPNOTSUPP, true}, {ENOPROTOOPT, true}, {EBADF, false}, {ENOTCONN, false}, {ENOTSOCK, false}};
#endif

TEST(PeerCheck, OnlyAQuestionTheSystemDoesNotKnowSkipsTheCheck) {
    for (const CodeCase& c : code_cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(qv::os::peer_pid_unsupported(c.code), c.unsupported);
    }
}

TEST(PeerCheck, OursAStrangerAndWhatTheSystemCannotTell) {
    const int unsupported = code_cases[0].code;
    const int failed = code_cases[2].code;
    struct Case {
        std::string name;
        std::expected<std::uint32_t, PeerPidError> peer;
        PeerCheck::Outcome outcome;
        std::uint32_t pid;
        std::string error;
    };
    const Case cases[] = {
        {"ours", 42, PeerCheck::Outcome::ours, 42, ""},
        {"a stranger", 7, PeerCheck::Outcome::stranger, 7, ""},
        {"an end the system names as none", 0, PeerCheck::Outcome::stranger, 0, ""},
        {"a system that cannot name peers",
         std::unexpected(PeerPidError{true, qv::os::os_error(unsupported)}), PeerCheck::Outcome::unchecked, 0,
         qv::os::os_error_text(unsupported)},
        {"a question that failed", std::unexpected(PeerPidError{false, qv::os::os_error(failed)}),
         PeerCheck::Outcome::unknown, 0, qv::os::os_error_text(failed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerCheck check = qv::os::check_peer(c.peer, [](std::uint32_t pid) { return pid == 42; });
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.pid, c.pid);
        EXPECT_EQ(check.error.message, c.error);
        EXPECT_EQ(check.admitted(),
                  c.outcome == PeerCheck::Outcome::ours || c.outcome == PeerCheck::Outcome::unchecked);
    }
}

// The process at the other end of a loopback connection is looked for among this user's
// programs only when the system's table says the socket is this user's: another user's
// socket, or one whose owner cannot be read, is none at once, without the walk over this
// user's processes (which could never find another user's socket, and cost a look at each
// of their descriptors). The same decision on both systems.
TEST(PeerProcess, OnlyThisUsersSocketIsLookedFor) {
    struct Case {
        const char* name;
        qv::os::PeerOwner owner;
        std::optional<std::uint32_t> found;  // what the look finds
        std::optional<std::uint32_t> process;
        int looks;
    } cases[] = {
        {"this user's, found", qv::os::PeerOwner::this_user, 42, 42, 1},
        {"this user's, not found", qv::os::PeerOwner::this_user, std::nullopt, std::nullopt, 1},
        {"another user's", qv::os::PeerOwner::other_user, 42, std::nullopt, 0},
        {"an owner that cannot be read", qv::os::PeerOwner::unknown, 42, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int looks = 0;
        std::optional<std::uint32_t> process = qv::os::peer_process_of(c.owner, [&] {
            ++looks;
            return c.found;
        });
        EXPECT_EQ(process, c.process);
        EXPECT_EQ(looks, c.looks);
    }
}

TEST(ProcessLineage, AWalkUpTheParents) {
    // 1 started 10; 10 started 20 (a wrapper script) and 21; 20 started 30 (the program
    // behind the wrapper); 40's parent is not known; 50 and 51 name each other.
    const std::map<std::uint32_t, std::uint32_t> parents = {
        {10, 1}, {20, 10}, {21, 10}, {30, 20}, {50, 51}, {51, 50}, {60, 0}};
    const qv::os::ParentLookup lookup = [&parents](std::uint32_t pid) -> std::optional<std::uint32_t> {
        auto found = parents.find(pid);
        if (found == parents.end()) return std::nullopt;
        return found->second;
    };
    struct Case {
        std::uint32_t process;
        std::uint32_t ancestor;
        bool descends;
    };
    const Case cases[] = {
        {30, 30, true},  {30, 20, true},  {30, 10, true},  {20, 10, true}, {30, 1, true},
        {21, 20, false},  // a sibling of the wrapper
        {20, 30, false},  // the wrapper does not descend from what it started
        {40, 10, false}, {50, 10, false}, {60, 10, false}, {0, 0, false},  {30, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.process) + " from " + std::to_string(c.ancestor));
        EXPECT_EQ(qv::os::descends_from(c.process, c.ancestor, lookup), c.descends);
    }

    // A chain longer than any real one is given up.
    const qv::os::ParentLookup endless = [](std::uint32_t pid) { return std::optional<std::uint32_t>(pid + 1); };
    EXPECT_TRUE(qv::os::descends_from(1000, 1064, endless));
    EXPECT_FALSE(qv::os::descends_from(1000, 1065, endless));
}

// A parent id recorded when the process was created, checked as Windows needs it: that id
// may since have passed to a later process, which must not count as the parent (it would
// let a stranger pass for the program that started the helper, or for one it started).
TEST(ProcessLineage, ARecordedParentCountsOnlyWhileItRunsAndIsTheOlder) {
    // When each running process was created; 7 and 9 have ended.
    const std::map<std::uint32_t, std::uint64_t> created = {{10, 100}, {20, 200}, {21, 200}, {30, 300}};
    const qv::os::StartTimeLookup started = [&created](std::uint32_t pid) -> std::optional<std::uint64_t> {
        auto found = created.find(pid);
        if (found == created.end()) return std::nullopt;
        return found->second;
    };
    struct Case {
        std::string name;
        std::uint32_t pid;
        std::uint32_t recorded;
        std::optional<std::uint32_t> parent;
    };
    const Case cases[] = {
        {"an older parent", 20, 10, 10},
        {"a parent created in the same tick", 21, 20, 20},
        {"an id that passed to a later process", 20, 30, std::nullopt},
        {"a parent that has ended", 30, 7, std::nullopt},
        {"a child that has ended", 9, 10, std::nullopt},
        {"no parent", 10, 0, std::nullopt},
        {"itself", 20, 20, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::os::recorded_parent(c.pid, c.recorded, started), c.parent);
    }
}

}  // namespace
