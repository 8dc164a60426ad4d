// The bounded search for a socket's process: the recent holders around their descriptor,
// then the newest processes, then a sweep of the others that each search takes on from
// where the last one stopped; each light process listed whole, each heavy one looked at
// only at the top of its table, until the budget is spent.

#include "qv-os/peer_search.h"

#include <algorithm>
#include <functional>

namespace qv::os {

namespace {

// The descriptors from `around - before` to `around + after`, those below 0 left out.
std::vector<std::uint32_t> window_of(std::uint32_t around, std::uint32_t before, std::uint32_t after) {
    std::vector<std::uint32_t> out;
    out.push_back(around);
    for (std::uint32_t step = 1; step <= std::max(before, after); ++step) {
        if (step <= after) out.push_back(around + step);
        if (step <= before && around >= step) out.push_back(around - step);
    }
    return out;
}

}  // namespace

std::optional<std::uint32_t> PeerSearch::find(ProcessTable& table, std::uint64_t inode) {
    std::vector<Holder> recent;
    {
        std::lock_guard lock(mutex_);
        recent = recent_;
    }
    std::size_t spent = 0;
    auto spend = [&](std::size_t entries) {
        spent += entries;
        std::lock_guard lock(mutex_);
        entries_ += entries;
    };
    auto left = [&] { return spent < limits_.budget ? limits_.budget - spent : 0; };
    // Whether one of the descriptors holds the socket, each read while the budget lasts.
    auto holds = [&](std::uint32_t pid,
                     const std::vector<std::uint32_t>& fds) -> std::optional<std::uint32_t> {
        for (std::uint32_t fd : fds) {
            if (left() == 0) return std::nullopt;
            spend(1);
            if (table.socket_of(pid, fd) == inode) return fd;
        }
        return std::nullopt;
    };

    // A client that asks again most often holds its new socket where it held the last one,
    // or next to it.
    for (const Holder& holder : recent) {
        if (auto fd = holds(holder.pid, window_of(holder.fd, limits_.window, limits_.window))) {
            found(holder.pid, *fd);
            return holder.pid;
        }
    }

    // Then the processes, the newest first, where a client just started is: with half of
    // what is left. Then, with the rest, the sweep of all of them goes on from where the
    // last search left it: a program that runs for long and asks now and then is reached
    // within a few of its requests, and is then one of the recent holders.
    // Their names are read apart from the budget, which they would use up on a machine
    // of many processes before a single one is looked at, up to a bound of their own.
    std::vector<std::uint32_t> pids = table.processes(limits_.processes);
    {
        std::lock_guard lock(mutex_);
        entries_ += pids.size();
    }
    std::ranges::sort(pids, std::greater<>());
    // Whether the process holds the socket, looked at within the budget.
    auto look = [&](std::uint32_t pid) -> std::optional<std::uint32_t> {
        spend(1);
        const ProcessTable::Descriptors descriptors = table.descriptors(pid);
        if (!descriptors.ours) return std::nullopt;
        if (descriptors.count && *descriptors.count > limits_.heavy) {
            // A new descriptor takes the lowest number free, past the last one when the
            // table has no gap: the top of the table, not the whole of it.
            const auto top = static_cast<std::uint32_t>(*descriptors.count - 1);
            return holds(pid, window_of(top, 2 * limits_.window, limits_.window));
        }
        // Heavy, with no count to find the top of its table by: not looked through.
        if (!descriptors.count && descriptors.room && *descriptors.room > limits_.heavy) return std::nullopt;
        std::vector<std::uint32_t> fds = table.list_descriptors(pid, std::min(limits_.heavy + 1, left()));
        spend(fds.size());
        // Over `heavy` (a system that says nothing of the count at once): not looked through.
        if (fds.size() > limits_.heavy) return std::nullopt;
        std::ranges::sort(fds, std::greater<>());
        return holds(pid, fds);
    };
    auto answer = [&](std::uint32_t pid, std::uint32_t fd) {
        found(pid, fd);
        return pid;
    };
    const std::size_t newest_share = spent + left() / 2;
    std::size_t next = 0;
    for (; next < pids.size() && spent < newest_share; ++next) {
        if (auto fd = look(pids[next])) return answer(pids[next], *fd);
    }
    std::uint32_t cursor = 0;
    {
        std::lock_guard lock(mutex_);
        cursor = sweep_;
    }
    // The sweep: the processes below the cursor, then, once past the oldest, from the newest
    // again, those not looked at above.
    std::vector<std::uint32_t> sweep;
    for (std::size_t i = next; i < pids.size(); ++i)
        if (cursor == 0 || pids[i] < cursor) sweep.push_back(pids[i]);
    for (std::size_t i = next; i < pids.size(); ++i)
        if (cursor != 0 && pids[i] >= cursor) sweep.push_back(pids[i]);
    for (std::uint32_t pid : sweep) {
        if (left() == 0) {
            std::lock_guard lock(mutex_);
            sweep_ = pid + 1;
            return std::nullopt;
        }
        if (auto fd = look(pid)) return answer(pid, *fd);
    }
    std::lock_guard lock(mutex_);
    sweep_ = 0;
    return std::nullopt;
}

void PeerSearch::found(std::uint32_t pid, std::uint32_t fd) {
    std::lock_guard lock(mutex_);
    std::erase_if(recent_, [&](const Holder& h) { return h.pid == pid; });
    recent_.insert(recent_.begin(), Holder{pid, fd});
    if (recent_.size() > limits_.recent) recent_.pop_back();
}

std::uint64_t PeerSearch::entries_read() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

}  // namespace qv::os
