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
// Places: a connection being read or served holds a place. A peer process holds at most
// `open_per_peer` of them, all peers together at most `open`. A connection accepted when
// its peer or the server is full waits without a place for a moment; once its head is
// in, the oldest connection whose head is still unfinished (its peer's own when the peer
// is full) is closed without a reply and gives up its place. A connection that finds no
// place in time is closed without a byte, as is the oldest waiting one when too many
// wait.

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
    std::size_t open = 32;           // places: connections being read or served
    std::size_t open_per_peer = 8;   // places of one peer process
    std::size_t waiting = 32;        // connections accepted without a place
    std::size_t head_bytes = 8192;   // a head is read up to this many bytes
    std::chrono::nanoseconds head_deadline = std::chrono::seconds(5);  // from the accept
    std::chrono::nanoseconds place_wait = std::chrono::milliseconds(500);  // without a place
    std::chrono::nanoseconds stop_check = std::chrono::milliseconds(25);   // longest nap
};

template <class Stream>
struct HeadService {
    // Whether the bytes read so far are a whole head; the last `fresh` of them came with
    // the read just made. Called on the reading thread.
    std::function<bool(std::string_view head, std::size_t fresh)> whole;
    // Serves the connection on the thread that read its head, or on the first one free
    // when all are busy: a reply, if any, then the stream goes.
    std::function<void(Stream stream, std::string head, HeadEnd end, const base::Error& error)> serve;
    // May be none. The reply to a head that needs no work, written by the reading thread
    // before the stream goes, without handing the reading on; none leaves the head to
    // `serve`. For short replies only: written to a connection that has sent its one head
    // and received nothing, they fit its sending room and the write does not wait.
    std::function<std::optional<std::string>(std::string_view head, HeadEnd end)> at_once;
    // The peer's process; none when it cannot be told (such a peer is held to `open`
    // only). Asked on the reading thread, once per connection, and only while the places
    // taken could reach open_per_peer.
    std::function<std::optional<std::uint32_t>(const Stream&)> peer;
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
