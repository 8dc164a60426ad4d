#pragma once
// The search for the process that holds a socket, among this user's, through a table of the
// system's processes and their descriptors (Linux: /proc) that is read an entry at a time.
// Its cost is bounded whatever the other programs hold: each search reads at most `budget`
// entries, a process with more descriptors than `heavy` is looked at only where a new
// socket goes (the top of its table), and the processes that held the sockets found last
// are looked at first, around the descriptor that held theirs. Then come the newest
// processes, and a sweep of all of them that each search takes on from where the last one
// stopped, so that a program that has asked a few times is found, as the budget allows. A
// socket not found within the budget is one whose process cannot be told: the caller
// groups all such clients as one.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::os {

// The system's table of processes, as the search reads it. Each call reads entries of it,
// which the search counts: a process id listed, a process's descriptors looked at, a
// descriptor listed, a descriptor's target read.
class ProcessTable {
  public:
    virtual ~ProcessTable() = default;
    // The ids of the running processes, at most `limit` of them.
    virtual std::vector<std::uint32_t> processes(std::size_t limit) = 0;
    struct Descriptors {
        bool ours = false;                 // a process of this user whose descriptors can be read
        std::optional<std::size_t> count;  // how many it holds, when the system says so at once
        // Else the size of its table of descriptors (at least their count), when known.
        std::optional<std::size_t> room;
    };
    virtual Descriptors descriptors(std::uint32_t pid) = 0;
    // The process's descriptor numbers, at most `limit` of them.
    virtual std::vector<std::uint32_t> list_descriptors(std::uint32_t pid, std::size_t limit) = 0;
    // The inode of the socket the descriptor holds; none for anything else.
    virtual std::optional<std::uint64_t> socket_of(std::uint32_t pid, std::uint32_t fd) = 0;
};

struct PeerSearchLimits {
    std::size_t budget = 1024;      // entries read by one search, past the processes' names
    std::size_t processes = 32768;  // names of processes read by one search
    std::size_t heavy = 256;        // descriptors of a process listed whole
    std::uint32_t window = 4;       // descriptors looked at on each side of where a socket is likely
    std::size_t recent = 8;         // holders remembered
};

class PeerSearch {
  public:
    explicit PeerSearch(PeerSearchLimits limits = {}) : limits_(limits) {}

    // The process holding the socket with the inode, or none when it is not found within
    // the budget. Several threads may search at once.
    std::optional<std::uint32_t> find(ProcessTable& table, std::uint64_t inode);

    // The entries read by all searches so far.
    std::uint64_t entries_read() const;

  private:
    struct Holder {
        std::uint32_t pid = 0;
        std::uint32_t fd = 0;
    };
    void found(std::uint32_t pid, std::uint32_t fd);

    PeerSearchLimits limits_;
    mutable std::mutex mutex_;
    std::vector<Holder> recent_;  // the latest first
    // Where the sweep over the processes goes on: the processes below this id (0: from the
    // newest).
    std::uint32_t sweep_ = 0;
    std::uint64_t entries_ = 0;
};

// The entries that this process's searches for its loopback clients' processes have read
// (TcpStream::peer_process on Linux; 0 where the system names the process at once).
std::uint64_t peer_search_entries();

}  // namespace qv::os
