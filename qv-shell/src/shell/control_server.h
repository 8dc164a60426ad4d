#pragma once
// The control socket's server: one request line in and one reply line out per
// connection. One thread at a time accepts and reads the request lines of every open
// connection at once, so that clients that send slowly or not at all hold no thread:
// first "control-accept", then by turns it and a bounded set of "control-conn" workers.
// The thread that reads a whole request line serves it, and the reading passes to one
// with nothing to do. Requests that need no UI are answered there; every other one goes
// to the UI thread as a Control command and waits a bounded time for the shell's answer.
// At most 128 connections are open, whichever clients hold them, and 32 more for client
// processes that hold none; a plain ping is answered without one. A request line must be
// in within 3 s of the accept. When none is free, a whole request takes the place of a
// connection that has not sent its whole line 250 ms after its accept; a connection that
// finds no place within 500 ms, or gives its place up, is answered "too many connections
// at once; try again"; so is, when 128 wait for one, the newest of the client with the most
// of them waiting, rather than another client's just come. A place given back goes to the
// request of the client that holds the fewest. At most 32 requests of one client process
// are served or answered at once; its others wait their turn, 10 s at most, then are
// answered the same. Of a client's requests for the UI thread, one at a time waits on its
// queue: the UI thread takes the requests of every client by turns, and one client's
// backlog holds nobody else's request up. A reply is written whole within 5 s and the time
// that a reader taking 64 KiB a second needs for it; meanwhile it holds no thread. The
// replies held for writing take 16 MiB at most together, counting what is left to write:
// past that, a reply that has taken no byte for 3 s may be dropped, of the client holding
// the most; a reply being read never is. A reply longer than that by itself, or one of the
// client holding the most while they are all read, is answered with why instead.

#include "agents/agent_control.h"
#include "common/app_command.h"
#include "dictation/dictation_slot.h"
#include "qv-base/result.h"
#include "qv-os/head_server.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"
#include "shell/control_request.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace qv::os {
class LocalListener;
class LocalStream;
}  // namespace qv::os

namespace qv::shell {

struct InstanceLock;
class StatusBoard;

// The waits of a connection. Tests shorten them.
struct ControlTimes {
    // From the accept to the newline of the request line.
    std::chrono::nanoseconds line = std::chrono::seconds(3);
    // The write of a whole reply: this, and the time a reader taking reply_rate bytes a
    // second needs for it. The rate at which a reader is sure to get its whole reply: a
    // screen of a busy terminal, 10,000 lines, is some 760 KB, 12 s at 64 KiB a second.
    std::chrono::nanoseconds write = std::chrono::seconds(5);
    std::size_t reply_rate = 64 * 1024;
    std::chrono::nanoseconds shell_reply = std::chrono::seconds(8);
    std::chrono::nanoseconds dictation_outcome = std::chrono::seconds(300);
    // A request waiting for its client's turn, before it is answered "too many connections
    // at once; try again".
    std::chrono::nanoseconds turn_wait = std::chrono::seconds(10);
    // A reply that has taken no byte for this long may be dropped when the replies held
    // pass control_reply_bytes.
    std::chrono::nanoseconds stall = std::chrono::seconds(3);
};

// The bytes of the replies held for writing, all clients together.
inline constexpr std::size_t control_reply_bytes = 16 * 1024 * 1024;

// Posts a command on the app command channel; true when it was taken.
using PostCommand = std::function<bool(AppCommand)>;
// A dictation-stop served on the connection's thread; none when it does not take the request.
using StopDictationOp = std::function<std::optional<proto::Response>(const proto::Request&)>;

// The connections that are being served (from a parsed request to their written reply),
// so that the program can let them finish before it ends: the reply to "quit" is sent
// just before the app stops.
class ConnectionsInFlight {
  public:
    void begin();
    void end();
    // Waits until none is being served or the wait has passed; whether none is.
    bool wait_idle(std::chrono::nanoseconds wait);

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

// The requests for the UI thread, one of each client process at a time: a client's next
// one is posted once the one before it was answered or given up, the client's own in the
// order they came. The client that cannot be told is one client.
class UiTurns {
  public:
    // Waits for the client's turn until `until`; whether it came. A turn taken goes back
    // with give_back.
    bool take(std::optional<std::uint32_t> client, std::chrono::steady_clock::time_point until);
    void give_back(std::optional<std::uint32_t> client);

  private:
    struct Line {
        bool busy = false;
        std::uint64_t issued = 0;
        std::deque<std::uint64_t> waiting;  // tickets, in their order
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::optional<std::uint32_t>, Line> lines_;
};

// What every connection thread gets a copy of.
struct ControlServerParts {
    PostCommand post;
    std::shared_ptr<AgentControl> agents;
    StopDictationOp stop_dictation;
    ControlTimes times;
    std::shared_ptr<ConnectionsInFlight> in_flight;  // may be none
    // "status" is answered from the facts the UI thread publishes on it at the end of
    // a turn, not from behind the commands queued for that thread; may be none.
    std::shared_ptr<StatusBoard> status;
    // The turns of the clients' requests for the UI thread; none: every request is posted
    // at once. serve_control_socket makes one when it has none.
    std::shared_ptr<UiTurns> ui_turns;
};

// Serves dictation-stop once the slot holds the dictation service: stops the recording
// and waits up to `outcome_wait` for the outcome. Any other request, or an empty slot:
// none.
std::optional<proto::Response> stop_dictation_for_control(const DictationSlot& slot,
                                                          const proto::Request& request,
                                                          std::chrono::nanoseconds outcome_wait);

// Serves the one request of a connection whose request line has been read (`head`, and how
// its reading ended): its reply line, which the server writes before it closes the stream.
os::HeadReply<os::LocalStream> handle_control_connection(os::LocalStream stream, std::string_view head,
                                                         os::HeadEnd end, const base::Error& error,
                                                         const ControlServerParts& parts);

// Accepts and reads for the life of the process, first on the calling thread; it and the
// "control-conn" workers take turns at reading and serve what they read.
void serve_control_socket(os::LocalListener listener, const ControlServerParts& parts);

// Starts the thread "control-accept" on a handle of the lock's listener of its own, so
// that the lock's listener can be closed apart. Fails with the error of the duplication
// or of the thread start.
base::Status start_control_server(const InstanceLock& lock, ControlServerParts parts);

}  // namespace qv::shell
