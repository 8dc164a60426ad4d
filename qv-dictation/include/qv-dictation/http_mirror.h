#pragma once
// The HTTP mirror: a small HTTP/1.1 server on 127.0.0.1 through which other programs of
// this user drive dictation. One thread "http-mirror" binds (trying again every few
// seconds while the port is taken), accepts, and reads the request heads of all open
// connections at once; each request whose head is in is served on one of at most 32
// "http-conn" workers: one request, one reply, then the connection is closed, or handed
// back to have what the client still sends dropped for a moment without a worker. At most
// 32 connections are open; a head must be in within 5 s of the accept; a request whose head
// is in takes the place of a connection whose head is still unfinished a moment after its
// accept when none is free; at most 8 requests of one client program are served at once,
// its others wait their turn 10 s at most. A reply is written whole within 10 s and the time
// that a reader taking 64 KiB a second needs for it, without holding a worker meanwhile; one
// that has taken no byte for a moment gives its place up to a request that is in.
// A request is served only from a head read whole: a request line of more than 8192 bytes
// is refused with 414, a longer header line or more than 64 of them with 431. Requests from
// web pages (any Origin header), for host names that are not loopback, and from programs of
// other users are refused before any route runs.

#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-os/head_server.h"
#include "qv-dictation/dictation_events.h"
#include "qv-dictation/history.h"
#include "qv-dictation/mirror_windows.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::os {
class TcpStream;
enum class PeerOwner : std::uint8_t;
}  // namespace qv::os

namespace qv::dictation {

class DictationService;
enum class PhaseSummary : std::uint8_t;

// What the routes ask of the dictation service; mirror_service() gives the app's.
class MirrorService {
  public:
    virtual ~MirrorService() = default;
    virtual base::json::Value build_status_json() = 0;
    virtual PhaseSummary dictation_phase() = 0;
    virtual base::Status start_recording(DictationTarget target) = 0;
    virtual base::Result<Outcome> stop_and_wait(std::chrono::nanoseconds limit) = 0;
    virtual base::json::Value recover_dictation() = 0;
    // "pasted" or "copied".
    virtual base::Result<std::string> copy_entry(const std::string& id, bool paste, bool raw) = 0;
    virtual base::Result<std::string> transcribe_again(const std::string& id) = 0;
    // Newest first, with hasAudio filled in.
    virtual std::vector<Entry> list_entries() = 0;
};

// The routes' way to the dictation service and its history.
std::shared_ptr<MirrorService> mirror_service(std::shared_ptr<DictationService> service);

// The waits of the mirror; tests shorten them.
struct MirrorTimings {
    // From the accept to the blank line that ends the request head.
    std::chrono::nanoseconds head_deadline = std::chrono::seconds(5);
    // The write of a whole reply: this, and the time a reader taking reply_rate bytes a
    // second needs for it.
    std::chrono::nanoseconds write_timeout = std::chrono::seconds(10);
    std::size_t reply_rate = 64 * 1024;
    std::chrono::nanoseconds bind_retry = std::chrono::seconds(5);
    std::chrono::nanoseconds stop_limit = std::chrono::seconds(300);
    // Before an owner the system's table does not name yet is refused.
    std::chrono::nanoseconds owner_second_look = std::chrono::milliseconds(250);
    // After a reply, the whole while for which what the peer may still send (a body, say)
    // is read and dropped rather than left to reset the connection.
    std::chrono::nanoseconds drain_wait = std::chrono::milliseconds(250);
};

// Who owns the program at the other end of a connection (TcpStream::peer_owner unless a
// test gives its own).
using PeerOwnerQuery = std::function<os::PeerOwner(const os::TcpStream&)>;
// The process at the other end, to hold each client program to its turns (at most 8 of
// its requests served at once; TcpStream::peer_process unless a test gives its own); none
// when unknown: the clients that cannot be told are held to their turns as one program.
using PeerProcessQuery = std::function<std::optional<std::uint32_t>(const os::TcpStream&)>;

struct MirrorOptions {
    MirrorTimings timings;
    PeerOwnerQuery peer_owner;      // the system's when empty
    PeerProcessQuery peer_process;  // the system's when empty
};

// What start_http_mirror returns: set `stop` and the listener ends within one pause;
// `port` is 0 until the first bind succeeds.
struct MirrorHandle {
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<std::uint16_t>> port;
};

// One request as the routes see it.
struct MirrorRequest {
    std::string method;
    std::string path;  // the request target up to its first "?"
    std::optional<std::string> host;
    std::optional<std::string> origin;
};

struct MirrorResponse {
    std::uint16_t status = 200;  // 200, 400, 403, 404, 414 or 431
    base::json::Value body;
};

// Starts "http-mirror" and returns at once, before the bind.
MirrorHandle start_http_mirror(std::uint16_t port, std::shared_ptr<MirrorService> service,
                               std::shared_ptr<MirrorWindows> host, MirrorOptions options = {});

// Serves the one request of a connection whose head has been read (`head`, and how its
// reading ended); the peer's owner is asked first. The reply, for the server to write;
// after it the connection is closed, or, when the peer may still be sending, handed back
// for what comes to be read and dropped until drain_wait has passed.
os::HeadReply<os::TcpStream> serve_http_connection(os::TcpStream connection, std::string_view head,
                                                   os::HeadEnd end, const base::Error& error,
                                                   MirrorService& service, MirrorWindows& host,
                                                   const MirrorOptions& options);

// Whether the bytes are a request head that the reply can be made to: the request line and
// the header lines up to the blank line, or as far as a line over 8192 bytes with its line
// end, or one header line more than 64. `fresh`: how many of the bytes came since a look
// that found the head unfinished (all of them when there was none), so that a head that
// comes in many pieces is not looked through again for every piece.
bool is_whole_http_head(std::string_view bytes, std::size_t fresh = std::string_view::npos);

// The refusals, then the route table.
MirrorResponse route_http_request(const MirrorRequest& request, MirrorService& service, MirrorWindows& host,
                                  const MirrorTimings& timings = {});
MirrorResponse http_stop(MirrorService& service, std::chrono::nanoseconds limit);
MirrorResponse http_toggle(MirrorService& service, std::chrono::nanoseconds limit);

// The whole reply: status line, the three headers, a blank line and the compact body.
std::string render_http_reply(const MirrorResponse& response);

}  // namespace qv::dictation
