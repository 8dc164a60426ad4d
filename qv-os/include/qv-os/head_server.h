#pragma once
// Servers of one request per connection whose readers cannot tie up threads. The calling
// thread and a bounded set of worker threads, started as they are first needed and kept,
// take turns. Threads with nothing to do wait on the listener; the one that accepts a
// connection reads what has come and serves a whole head itself, while another one still
// waits for the next connection, so that no request waits for a thread to wake up. One
// thread at a time reads the heads that did not come whole, all of them at once. When
// every thread is serving, whole heads wait for the first one done. A peer that sends
// slowly or not at all holds a socket and the bytes it sent, nothing more, and only until
// the deadline of its head.
//
// Replies: the server writes the reply that `serve` gives, as much of it as the socket
// takes at once on the serving thread, the rest on the reading thread as the peer reads,
// so that a peer that reads slowly or not at all holds no thread. The whole reply is
// written within reply_deadline and the time a reader taking reply_rate bytes a second
// needs for it, from the end of its serving; then the connection is closed. The bytes of
// the replies not yet handed to their sockets take at most reply_bytes together. A reply
// that its peer is reading (one that took a byte within reply_stall) is never dropped for
// them: past the bound, a reply that has taken nothing for reply_stall goes, of the peer
// that holds the most bytes unsent, its oldest first. When that is not enough, a reply
// just served is not held at all if its peer holds the most (or, past twice the bound,
// holds any other): the `unheld` line is written instead, as is for a reply larger than
// reply_bytes by itself; the others wait for the stalled ones. A reply is dropped with its
// connection, closed without another byte. The memory of a burst of long heads and
// replies goes back to the system within a second or so of its end.
//
// Places: a connection being read, served or written to holds a place, all peers together
// at most `open`, and spare_places more for peers that hold none; whoever comes first takes
// a free one. A connection accepted while every place is taken waits without one, for
// place_wait at most. Once its head is in, it takes the place of a connection that is
// really slow: one whose head is still unfinished slow_head after its accept with no byte
// of it unread, the oldest first; else one whose reply has stalled (above), of the peer
// that holds the most bytes unsent; or, failing that, that of the last head of another peer
// waiting for its turn (below). With nothing to give up, it waits for the first place given
// back: a place goes to the head of the peer that holds the fewest, the longest waiting of
// them first. A ping-like head that `at_once` answers needs no place. Connections that find
// no place in time and those that give theirs up are
// refused: the `refusal` line is written and the connection closed (a reply cut short is
// closed without it). So is, when too many wait, the oldest waiting one whose head is
// unfinished; else the newest waiting one of the peer with the most waiting; else the one
// just accepted. A waiting one of another peer goes only when its peer has two or more
// waiting than the peer of the one just accepted (the connections whose peer cannot be
// told count as one peer): one program's many connections push no other program's out.
// A place goes back before its connection is closed: a peer that has read the end of its
// reply finds the place free.
//
// Turns: a peer process has at most `serving_per_peer` heads being served or written to
// at once; its next ones wait, in their places, for its first one done, turn_wait at most
// from when they began to wait; then they are refused. The peer of every connection is
// asked on the thread that accepts it, before its head is read, without the server's lock.
// A peer that cannot be told is held to `open` only.
//
// After its reply, a stream may be handed back: what its peer still sends is read and
// dropped, without a place or a thread of its own, until the end of the stream,
// linger_bytes or `linger` after the hand-back, whichever comes first; then it is closed.
// At most `lingering` such streams at once: the oldest goes first.

#include "qv-base/result.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::os {

class LocalListener;
class LocalStream;
class TcpListener;
class TcpStream;

// How the reading of a head ended.
enum class HeadEnd : std::uint8_t {
    whole,          // the protocol's test found it whole, or it reached head_bytes
    end_of_stream,  // the peer ended its sending side first
    deadline,       // it was not whole in time (the error is the system's time-out)
    failed,         // a read failed (the error says why)
};

struct HeadLimits {
    std::size_t open = 32;              // places: connections being read, served or written to
    std::size_t serving_per_peer = 8;   // heads of one peer process served or written to at once
    std::size_t waiting = 32;           // connections accepted without a place
    std::size_t lingering = 32;         // streams handed back after their reply
    std::size_t head_bytes = 8192;      // a head is read up to this many bytes
    std::size_t linger_bytes = 256 * 1024;  // read and dropped from a stream handed back
    std::chrono::nanoseconds head_deadline = std::chrono::seconds(5);      // from the accept
    std::chrono::nanoseconds place_wait = std::chrono::milliseconds(500);  // without a place
    // From the accept: a head unfinished for longer gives its place up to one that is in.
    std::chrono::nanoseconds slow_head = std::chrono::milliseconds(250);
    std::chrono::nanoseconds linger = std::chrono::milliseconds(250);      // from the hand-back
    // A reply is written whole within this and the time that reply_rate bytes a second
    // need for it, from the end of its serving.
    std::chrono::nanoseconds reply_deadline = std::chrono::seconds(5);
    std::size_t reply_rate = 64 * 1024;
    std::size_t reply_bytes = 16 * 1024 * 1024;  // unsent bytes of the replies held, all together
    // A reply that has taken no byte for this long may be dropped to keep reply_bytes.
    std::chrono::nanoseconds reply_stall = std::chrono::seconds(3);
    std::size_t spare_places = 0;  // beyond `open`, for peers that hold no place
    std::chrono::nanoseconds turn_wait = std::chrono::seconds(10);  // a head waiting for its peer's turn
    std::chrono::nanoseconds stop_check = std::chrono::milliseconds(25);   // longest nap
};

// Why a reply was not held for writing.
enum class ReplyUnheld : std::uint8_t {
    too_large,        // larger than reply_bytes by itself
    too_many_unread,  // its peer holds the most bytes unsent while the bound is passed
};

// What the serving of a head leaves to the server.
template <class Stream>
struct HeadReply {
    std::optional<Stream> stream;  // none: nothing more is written or read
    std::string bytes;             // the reply, written by the server within its deadline
    // Once the reply is written, the stream's sending side ends and it is handed back (see
    // above) instead of being closed.
    bool hand_back = false;
    // May be none: called once the reply has been written or dropped, on a thread of the
    // server, under its lock (it must not wait).
    std::function<void()> finished;
};

template <class Stream>
struct HeadService {
    // Whether the bytes read so far are a whole head; the last `fresh` of them came with
    // the read just made. Called on the reading thread.
    std::function<bool(std::string_view head, std::size_t fresh)> whole;
    // Serves the connection on the thread that read its head, or on the first one free
    // when all are busy: the reply to write, and what becomes of the stream afterwards.
    std::function<HeadReply<Stream>(Stream stream, std::string head, HeadEnd end, const base::Error& error)> serve;
    // May be none. The reply to a head that needs no work, written by the reading thread
    // before the stream goes, without handing the reading on; none leaves the head to
    // `serve`. For short replies only: written to a connection that has sent its one head
    // and received nothing, they fit its sending room and the write does not wait.
    std::function<std::optional<std::string>(std::string_view head, HeadEnd end)> at_once;
    // The peer's process; none when it cannot be told. Asked once per connection, on the
    // thread that accepts it, before its head is read, without the server's lock.
    std::function<std::optional<std::uint32_t>(const Stream&)> peer;
    // Written to a connection refused for want of a place, before it is closed; empty: it
    // is closed without a byte. A short line, written as the `at_once` replies are.
    std::string refusal;
    // May be none. Written instead of a reply that is not held (its reason, and its size);
    // none: its connection is closed without a byte.
    std::function<std::string(ReplyUnheld reason, std::size_t bytes)> unheld;
    // The name of the worker threads (the calling thread keeps its own).
    std::string worker_name;
};

// Accepts and reads, first on the calling thread, until `stop` is set (never when it is
// null), looking at it at least every stop_check while waiting or reading. Returns once
// the calling thread has finished the heads it was serving then and no thread waits on
// the listener or reads any more; the connections still being read are closed, and the
// heads already read are served to their end on the other threads.
void serve_heads(LocalListener& listener, const HeadLimits& limits, HeadService<LocalStream> service,
                 const std::atomic<bool>* stop = nullptr);
void serve_heads(TcpListener& listener, const HeadLimits& limits, HeadService<TcpStream> service,
                 const std::atomic<bool>* stop = nullptr);

}  // namespace qv::os
