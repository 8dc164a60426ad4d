// The threads of head_server.h, which wait on the listener by turns, read the heads that
// come in part, serve the heads they were given, and write the replies that the peers
// are slow to read.
#include "qv-os/head_server.h"

#include "qv-os/error.h"
#include "qv-os/machine.h"
#include "qv-os/socket.h"
#include "qv-os/thread.h"
#include "head_server_parts.h"
#include "socket_detail.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::os {

namespace {

using Clock = detail::HeadClock;
using detail::Bell;
using detail::Connection;
using detail::Job;
using namespace std::chrono_literals;

// A reply written past this many bytes and half its length keeps only what is left.
constexpr std::size_t compact_after = 256 * 1024;
// Once long heads or replies (long_block bytes or more) have been let go, the allocator's
// free memory goes back to the system: at once when the server has nothing left to watch,
// else a second at most after the last time.
constexpr std::size_t long_block = 64 * 1024;
constexpr auto trim_every = 1s;

// Makes room in a head for `more` bytes: twice what it holds, as appending would, but
// never more than `most` in all (a string's own growth would double past it).
void grow_head(std::string& head, std::size_t more, std::size_t most) {
    const std::size_t needed = head.size() + more;
    if (head.capacity() >= needed) return;
    std::string bigger;
    bigger.reserve(std::max(needed, std::min(most, 2 * head.capacity())));
    bigger.append(head);
    head.swap(bigger);
}

// How the threads of one server share the work. A thread with nothing to do waits for a
// connection on the listener, two of them at most at a time (the others wait to be called);
// a connection wakes both, and the one that accepts it reads what has come. A whole head it
// serves itself while the other one still waits for the next connection, so that neither a
// request nor the listener waits for a thread to be woken by another. A head that has not
// come whole goes to the reading thread, which reads all of them at once: the thread that
// has one becomes the reading thread when there is none, and a byte on a socket pair calls
// the reading thread to the ones that come later. The reading thread serves the first head
// it makes whole itself; when others are still being read it first hands the reading to a
// thread that has nothing to do (one started while fewer than `most` run), or else reads on
// and queues the head. Queued heads go to the first thread done or waiting (a second socket
// pair holds a byte while any are queued, for the ones waiting on the listener).
// Everything is shared under the mutex; the threads leave it to wait, to serve and to take
// in a ring.
template <class Listener, class Stream>
class Server : public std::enable_shared_from_this<Server<Listener, Stream>> {
  public:
    Server(Listener& listener, const HeadLimits& limits, HeadService<Stream> service,
           const std::atomic<bool>* stop)
        : listener_(listener),
          limits_(limits),
          whole_(std::move(service.whole)),
          at_once_(std::move(service.at_once)),
          peer_query_(std::move(service.peer)),
          serve_(std::move(service.serve)),
          refusal_(std::move(service.refusal)),
          unheld_(std::move(service.unheld)),
          worker_name_(std::move(service.worker_name)),
          most_(limits.open + limits.spare_places + 2),
          stop_(stop) {}

    // On the calling thread; returns once the server has stopped, this thread has finished
    // what it was serving and no thread waits on the listener any more. The started threads
    // end once the heads queued for them are served.
    static void run(const std::shared_ptr<Server>& self) { self->take_turns(self, true); }

  private:
    // Serves queued heads, reads when heads are being read and nobody reads them, waits for
    // connections or to be called, until the server stops and the queue is empty.
    void take_turns(const std::shared_ptr<Server>& self, bool calling) {
        std::unique_lock lock(mutex_);
        for (;;) {
            look_for_stop();
            trim_if_due(lock, false);
            if (!jobs_.empty()) {
                Job<Stream> job = take_job();
                serve(self, job, lock);
            } else if (!stopped_ && !reading_ && watching()) {
                if (std::optional<Job<Stream>> mine = read_heads(self, lock)) serve(self, *mine, lock);
            } else if (stopped_) {
                break;
            } else if (on_listener_ < 2) {
                if (std::optional<Job<Stream>> mine = wait_for_connection(self, lock)) serve(self, *mine, lock);
            } else {
                ++idle_;
                if (freed_ > 0) {
                    // Back for the trim then due.
                    wake_.wait_until(lock, trimmed_ + trim_every);
                } else {
                    wake_.wait(lock);
                }
                --idle_;
            }
        }
        if (calling) {
            while (on_listener_ > 0 || reading_)
                wake_.wait(lock);
        } else {
            --threads_;
        }
    }

    // Whether the reading thread has anything to look at: heads being read or waiting for
    // a place, replies being written, streams handed back, heads waiting for their turn.
    bool watching() const { return !connections_.empty() || !held_.empty(); }

    // Serves a head, and writes its reply as far as the socket takes it at once: the rest
    // is left to the reading thread, with the place and the turn; else they go back, then
    // the stream lingers or is closed. Heads let go meanwhile (the peer's next turn, a place
    // for a head that waits) are queued; this thread takes the first of them next.
    void serve(const std::shared_ptr<Server>& self, Job<Stream>& job, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        const std::size_t head_bytes = job.head.capacity();
        HeadReply<Stream> reply;
        try {
            reply = serve_(std::move(job.stream), std::move(job.head), job.end, job.error);
        } catch (...) {
            // The place goes back all the same; the stream has gone with the throw.
            reply = HeadReply<Stream>();
        }
        lock.lock();
        released(head_bytes);
        // Counted whole while its first bytes are written.
        const bool held = reply.stream && !stopped_ && hold(reply, job.peer);
        lock.unlock();
        std::size_t sent = 0;
        bool failed = false;
        if (reply.stream) failed = !write_what_fits(*reply.stream, reply.bytes, sent);
        lock.lock();
        if (held) unsent_less(job.peer, reply.bytes.size());
        if (reply.stream && !failed && sent < reply.bytes.size() && !stopped_) {
            write_later(std::move(reply), sent, job.peer);
        } else {
            bool whole = !failed && sent == reply.bytes.size();
            end_turn(job.peer);
            give_back(job.peer);
            released(reply.bytes.capacity());
            if (reply.stream) after_reply(std::move(*reply.stream), whole && reply.hand_back);
            if (reply.finished) reply.finished();
        }
        trim_if_due(lock, false);
        queue_whole_heads(self);
        // This thread reads next, unless it has heads to serve first.
        if (!reading_ && watching() && !jobs_.empty()) call_reader();
    }

    // Writes what the socket takes of the bytes after `sent` without waiting; false when
    // the write failed.
    static bool write_what_fits(const Stream& stream, std::string_view bytes, std::size_t& sent) {
        while (sent < bytes.size()) {
            base::Result<std::size_t> n = detail::write_now(detail::SocketOf::get(stream), bytes.substr(sent));
            if (!n) return false;
            if (*n == 0) return true;
            sent += *n;
        }
        return true;
    }

    // A stream whose reply is written, or dropped: handed back to linger, or closed.
    void after_reply(Stream stream, bool hand_back) {
        if (hand_back && stream.shutdown_write()) {
            linger(std::move(stream));
        } else {
            stream.close();
        }
    }

    // The rest of a reply, for the reading thread to write as its peer reads, with the
    // place and the turn of its head. Replies held past reply_bytes make room.
    void write_later(HeadReply<Stream> reply, std::size_t sent, const std::optional<std::uint32_t>& peer) {
        Connection<Stream>& c = connections_.emplace_back(std::move(*reply.stream));
        c.placed = true;
        c.writing = true;
        c.reply = std::move(reply.bytes);
        c.written = sent;
        c.progressed = c.accepted;
        c.due = c.accepted + limits_.reply_deadline + time_to_read(c.reply.size());
        c.hand_back = reply.hand_back;
        c.finished = std::move(reply.finished);
        c.peer = peer;
        unsent_more(peer, c.reply.size() - c.written);
        if (reading_) reading_bell_.ring();
    }

    // Whether a reply just served is held for writing, its bytes counted against its peer;
    // one that is not held has its `unheld` line instead, or loses its stream. Past the
    // bound, the stalled replies of the peer that holds the most (this one counted) make
    // room for it first; when that peer's replies are all being read, this reply is held
    // all the same unless its own peer is that one or, past twice the bound, holds another.
    bool hold(HeadReply<Stream>& reply, const std::optional<std::uint32_t>& peer) {
        const std::size_t size = reply.bytes.size();
        if (size > limits_.reply_bytes) {
            unhold(reply, ReplyUnheld::too_large);
        } else if (shed_stalled(size, peer); replies_bytes_ + size > limits_.reply_bytes) {
            const bool heaviest = heaviest_peer(peer, size) == peer;
            const bool past_twice = replies_bytes_ + size > 2 * limits_.reply_bytes && unsent_of(peer) > 0;
            if (heaviest || past_twice) unhold(reply, ReplyUnheld::too_many_unread);
        }
        if (!reply.stream) return false;
        unsent_more(peer, reply.bytes.size());
        return true;
    }

    // The peer that holds the most bytes unsent, `more` counted for `peer`, which wins a tie.
    std::optional<std::uint32_t> heaviest_peer(const std::optional<std::uint32_t>& peer, std::size_t more) const {
        std::optional<std::uint32_t> heaviest;
        if (peer) heaviest = *peer;
        std::size_t most = unsent_of(peer) + more;
        for (const auto& [other, bytes] : unsent_of_) {
            if (other == peer || bytes <= most) continue;
            heaviest = other;
            most = bytes;
        }
        return heaviest;
    }

    void unhold(HeadReply<Stream>& reply, ReplyUnheld reason) {
        const std::size_t size = reply.bytes.size();
        released(reply.bytes.capacity());
        std::string().swap(reply.bytes);
        if (unheld_) {
            try {
                reply.bytes = unheld_(reason, size);
                return;
            } catch (...) {
                // Closed without a byte, as without a line.
            }
        }
        reply.stream->close();
        reply.stream.reset();
    }

    std::size_t unsent_of(const std::optional<std::uint32_t>& peer) const {
        auto found = unsent_of_.find(peer);
        return found == unsent_of_.end() ? 0 : found->second;
    }
    void unsent_more(const std::optional<std::uint32_t>& peer, std::size_t bytes) {
        if (bytes == 0) return;
        replies_bytes_ += bytes;
        unsent_of_[peer] += bytes;
    }
    void unsent_less(const std::optional<std::uint32_t>& peer, std::size_t bytes) {
        if (bytes == 0) return;
        replies_bytes_ -= bytes;
        auto found = unsent_of_.find(peer);
        if (found != unsent_of_.end() && (found->second -= bytes) == 0) unsent_of_.erase(found);
    }

    // A head or reply let go: counted towards the next trim when it was long.
    void released(std::size_t bytes) {
        if (bytes >= long_block) freed_ += bytes;
    }

    // Gives the allocator's free memory back to the system, without the lock, when long
    // heads or replies went since the last time, a second ago or more, or the server is
    // `quiet`.
    void trim_if_due(std::unique_lock<std::mutex>& lock, bool quiet) {
        if (freed_ == 0) return;
        const Clock::time_point now = Clock::now();
        if (!quiet && now - trimmed_ < trim_every) return;
        freed_ = 0;
        trimmed_ = now;
        lock.unlock();
        release_free_memory();
        lock.lock();
    }

    // While the unsent bytes and `more` of `peer` pass reply_bytes, the peer that holds the
    // most (`more` counted) loses its stalled replies, the oldest first; none of another's.
    void shed_stalled(std::size_t more, const std::optional<std::uint32_t>& peer) {
        while (replies_bytes_ + more > limits_.reply_bytes) {
            Connection<Stream>* stalled = stalled_writer(Clock::now(), heaviest_peer(peer, more));
            if (stalled == nullptr) return;
            close(*stalled);
        }
    }

    // The time a reader taking reply_rate bytes a second needs for `bytes`.
    Clock::duration time_to_read(std::size_t bytes) const {
        if (limits_.reply_rate == 0) return Clock::duration::zero();
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
            static_cast<double>(bytes) / static_cast<double>(limits_.reply_rate)));
    }

    // The oldest reply of `peer` that has taken no byte for reply_stall and whose socket has
    // no room; none when there is none.
    Connection<Stream>* stalled_writer(Clock::time_point now, const std::optional<std::uint32_t>& peer) {
        for (Connection<Stream>& c : connections_) {
            if (c.gone || !c.writing || c.peer != peer || now - c.progressed < limits_.reply_stall) continue;
            if (!is_ready(c)) return &c;
        }
        return nullptr;
    }

    // Writes more of a reply whose socket has room; once it is whole, the place and the turn
    // go back, then the stream lingers or is closed. A failed write drops it.
    void write_more(Connection<Stream>& c) {
        std::size_t before = c.written;
        if (!write_what_fits(c.stream, c.reply, c.written)) {
            close(c);
            return;
        }
        if (c.written > before) {
            c.progressed = Clock::now();
            unsent_less(c.peer, c.written - before);
        }
        if (c.written < c.reply.size()) {
            // What the socket took is not kept: a long reply shrinks as it is read.
            if (c.written >= compact_after && c.written * 2 >= c.reply.size()) {
                released(c.reply.capacity());
                c.reply = c.reply.substr(c.written);
                c.written = 0;
            }
            return;
        }
        bool hand_back = c.hand_back;
        Stream stream = std::move(c.stream);
        std::function<void()> finished = std::move(c.finished);
        close(c);
        after_reply(std::move(stream), hand_back);
        if (finished) finished();
    }

    // A head whose peer has all its turns waits for one, in its place, turn_wait at most.
    void hold(Job<Stream> job) {
        job.held_since = Clock::now();
        held_.push_back(std::move(job));
        if (reading_) reading_bell_.ring();
    }

    // Heads that waited turn_wait for their peer's turn are refused.
    void refuse_held_past(Clock::time_point now) {
        std::vector<std::pair<Stream, std::optional<std::uint32_t>>> refused;
        for (auto held = held_.begin(); held != held_.end();) {
            if (now - held->held_since < limits_.turn_wait) {
                ++held;
                continue;
            }
            refused.emplace_back(std::move(held->stream), held->peer);
            held = held_.erase(held);
        }
        for (auto& [stream, peer] : refused) {
            give_back(peer);
            refuse(std::move(stream));
        }
    }

    void look_for_stop() {
        if (stopped_ || stop_ == nullptr || !stop_->load()) return;
        stopped_ = true;
        // The reading thread closes the connections it reads when it looks next.
        if (!reading_) close_all();
        wake_.notify_all();
    }

    // At the stop: the heads waiting for their turn and the replies being written go with
    // the rest, unanswered.
    void close_all() {
        for (Job<Stream>& held : held_)
            held.stream.close();
        held_.clear();
        for (Connection<Stream>& c : connections_) {
            if (c.gone) continue;
            if (c.writing) {
                close(c);
            } else {
                c.stream.close();
            }
        }
        connections_.clear();
    }

    Job<Stream> take_job() {
        Job<Stream> job = std::move(jobs_.front());
        jobs_.pop_front();
        jobs_changed();
        return job;
    }

    // The bell of the queue holds a byte while heads are queued.
    void jobs_changed() {
        bool queued = !jobs_.empty();
        if (queued == jobs_rung_) return;
        if (queued) {
            jobs_bell_.ring();
        } else {
            jobs_bell_.quiet();
        }
        jobs_rung_ = queued;
    }

    // Waits once for a connection (or a queued head), and takes what came: the head to serve
    // here, if any. A connection wakes every thread waiting: the ones that find it taken
    // wait on without the mutex, so as not to hold up the one that took it.
    std::optional<Job<Stream>> wait_for_connection(const std::shared_ptr<Server>& self,
                                                   std::unique_lock<std::mutex>& lock) {
        ++on_listener_;
        Clock::time_point now = Clock::now();
        bool accepting = now >= rest_until_;
        Clock::duration longest = stop_ != nullptr || !jobs_bell_ ? Clock::duration(limits_.stop_check)
                                                                  : Clock::duration(std::chrono::hours(1));
        if (!accepting) longest = std::min<Clock::duration>(longest, rest_until_ - now);
        // Back for a trim that is due (take_turns sees to it).
        if (freed_ > 0) longest = std::clamp<Clock::duration>(trimmed_ + trim_every - now, 0ns, longest);
        const Clock::time_point until = now + longest;
        lock.unlock();
        base::Result<bool> ready = false;
        std::optional<Stream> accepted;
        bool failed = false;
        for (;;) {
            ready = detail::poll_listener(detail::SocketOf::get(listener_), jobs_bell_.ear_socket(), accepting,
                                          std::max<Clock::duration>(until - Clock::now(), 0ns));
            if (!ready || !*ready) break;
            base::Result<std::optional<Stream>> got = listener_.accept_within(0ns);
            if (!got) {
                failed = true;
                break;
            }
            accepted = std::move(*got);
            if (accepted || Clock::now() >= until) break;
        }
        lock.lock();
        --on_listener_;
        if (failed) {
            // No descriptors left, say: the listener rests rather than spin.
            rest_until_ = Clock::now() + 100ms;
        }
        look_for_stop();
        if (stopped_) {
            if (on_listener_ == 0) wake_.notify_all();
            if (accepted) accepted->close();
            return std::nullopt;
        }
        if (!ready) {
            lock.unlock();
            std::this_thread::sleep_for(limits_.stop_check);
            lock.lock();
            return std::nullopt;
        }
        if (!accepted) return std::nullopt;
        // Its peer is asked without the lock, and with another thread on the listener: the
        // question may take a while.
        keep_one_on_listener(self);
        lock.unlock();
        std::optional<std::uint32_t> peer = ask_peer(*accepted);
        lock.lock();
        return take_connection(self, std::move(*accepted), peer, lock);
    }

    std::optional<std::uint32_t> ask_peer(const Stream& stream) const {
        if (!peer_query_) return std::nullopt;
        try {
            return peer_query_(stream);
        } catch (...) {
            return std::nullopt;  // not told
        }
    }

    // A connection just accepted: answered at once, served here, or left to the reading.
    std::optional<Job<Stream>> take_connection(const std::shared_ptr<Server>& self, Stream stream,
                                               const std::optional<std::uint32_t>& peer,
                                               std::unique_lock<std::mutex>& lock) {
        Connection<Stream>& c = connections_.emplace_back(std::move(stream));
        c.peer = peer;
        // A client that connects and sends at once is usually there already; a head that
        // `at_once` answers needs no place.
        read_from(c, true);
        if (c.gone) {
        } else if (place_free_for(peer)) {
            take_place(c);
            if (c.end) hand_over(c);
        } else if (waiting_ < limits_.waiting || refuse_oldest_unfinished_waiting(peer) ||
                   refuse_newest_waiting_of_busiest(peer)) {
            c.waiting = true;
            ++waiting_;
            if (c.end) {
                ++whole_waiting_;
                find_place(c);
            }
        } else {
            refuse(c);
        }
        // Nobody else has these at hand while nobody reads (the reading thread may have
        // closed ones among those it watches: it removes them itself). What is left (this
        // connection, refused ones that linger) is for the reading thread.
        if (!reading_) connections_.remove_if([](const Connection<Stream>& o) { return o.gone; });
        bool left = reading_ ? !c.gone : watching();
        // Usually this connection's head; places given up for it may have let others go.
        std::optional<Job<Stream>> mine;
        if (!whole_heads_.empty()) {
            mine = std::move(whole_heads_.front());
            whole_heads_.erase(whole_heads_.begin());
            queue_whole_heads(self);
        }
        if (left) {
            if (reading_) {
                reading_bell_.ring();
            } else if (!mine) {
                return read_heads(self, lock);
            } else {
                call_reader();
            }
        }
        if (mine) keep_one_on_listener(self);
        return mine;
    }

    // Heads made whole or let go on a thread that does not read go to the queue, with a
    // thread called for each but the first, which this thread takes next.
    void queue_whole_heads(const std::shared_ptr<Server>& self) {
        if (whole_heads_.empty()) return;
        for (Job<Stream>& job : whole_heads_)
            jobs_.push_back(std::move(job));
        whole_heads_.clear();
        jobs_changed();
        if (jobs_.size() > 1) {
            (void)start_threads(self, jobs_.size() - 1);
            wake_.notify_all();
        }
    }

    // Calls a thread to read when connections wait for it and nobody reads.
    void call_reader() {
        if (reading_ || stopped_) return;
        if (idle_ > 0) {
            wake_.notify_one();
        } else {
            (void)start_threads(this->shared_from_this(), 1);
        }
    }

    // A thread leaves the listener to serve or read: when none waits there any more, one
    // is called, or started.
    void keep_one_on_listener(const std::shared_ptr<Server>& self) {
        if (on_listener_ > 0 || stopped_) return;
        if (idle_ > 0) {
            wake_.notify_one();
            return;
        }
        (void)start_threads(self, 1);
    }

    // Starts threads while fewer than `wanted` are idle and fewer than `most` run; how many.
    std::size_t start_threads(const std::shared_ptr<Server>& self, std::size_t wanted) {
        std::size_t started = 0;
        while (idle_ + started < wanted && threads_ < most_) {
            base::Result<std::thread> thread = start_thread(worker_name_, [self] {
                self->take_turns(self, false);
            });
            if (!thread) break;
            thread->detach();
            ++threads_;
            ++started;
        }
        return started;
    }

    // Reads the heads that have not come whole, and those that come later, writes the
    // replies left to it and keeps the deadlines of the heads waiting for their turn, until
    // this thread hands the reading on, with the head it keeps to serve, or there is nothing
    // left to look at, or the server stops (the connections still being read are closed).
    std::optional<Job<Stream>> read_heads(const std::shared_ptr<Server>& self, std::unique_lock<std::mutex>& lock) {
        reading_ = true;
        keep_one_on_listener(self);
        std::vector<detail::SocketWatch> watches;
        std::vector<Connection<Stream>*> watched;
        for (;;) {
            look_for_stop();
            if (stopped_) close_all();
            // Closed ones, by the threads that accept among others, while this one waited.
            connections_.remove_if([](const Connection<Stream>& c) { return c.gone; });
            if (connections_.empty() && (held_.empty() || stopped_)) {
                if (freed_ > 0 && !stopped_) {
                    // Nothing left to watch: what the last ones took goes back.
                    trim_if_due(lock, true);
                    continue;
                }
                reading_ = false;
                // The calling thread returns once nobody reads.
                if (stopped_) wake_.notify_all();
                return std::nullopt;
            }
            Clock::time_point now = Clock::now();
            watches.clear();
            watched.clear();
            if (reading_bell_) watches.push_back({reading_bell_.ear_socket()});
            std::size_t first = watches.size();
            Clock::time_point wake = stop_ != nullptr || !reading_bell_ ? now + limits_.stop_check
                                                                        : now + std::chrono::hours(1);
            for (Connection<Stream>& c : connections_) {
                if (c.gone) continue;
                wake = std::min(wake, deadline_of(c));
                // A whole head waiting for a place looks again soon: served heads free places.
                if (c.end) wake = std::min(wake, now + limits_.stop_check);
                if (c.end) continue;
                watches.push_back({detail::SocketOf::get(c.stream), c.writing});
                watched.push_back(&c);
            }
            for (const Job<Stream>& held : held_)
                wake = std::min(wake, held.held_since + limits_.turn_wait);
            lock.unlock();
            base::Result<std::size_t> ready =
                detail::poll_sockets(watches, std::max<Clock::duration>(wake - now, 0ns));
            // Taken in before the connections are looked at: a ring after this is heard next time.
            if (ready && first > 0 && watches[0].ready) reading_bell_.quiet();
            if (!ready) std::this_thread::sleep_for(limits_.stop_check);
            lock.lock();
            if (!ready) continue;
            // A connection closed since (to make room) is not read.
            for (std::size_t i = 0; i < watched.size(); ++i) {
                if (!watches[first + i].ready || watched[i]->gone) continue;
                if (watched[i]->writing) {
                    write_more(*watched[i]);
                } else {
                    read_from(*watched[i]);
                }
            }
            now = Clock::now();
            for (Connection<Stream>& c : connections_) {
                if (c.gone) continue;
                if (c.end && !c.placed) find_place(c);
                if (!c.gone && now >= deadline_of(c)) time_out(c);
            }
            refuse_held_past(now);
            shed_stalled(0, std::nullopt);
            connections_.remove_if([](const Connection<Stream>& c) { return c.gone; });
            trim_if_due(lock, false);
            if (whole_heads_.empty()) continue;
            if (std::optional<Job<Stream>> mine = hand_on(self, lock)) return mine;
        }
    }

    // The heads made whole in this round go to the queue. With nothing left to read, this
    // thread stops reading and takes the first queued head. Otherwise, when a thread can
    // read on (an idle one, or one started now), the reading is handed to it and this
    // thread takes the first queued head; otherwise this thread reads on, unless no other
    // thread runs: then the queued heads are served here first, rather than never.
    std::optional<Job<Stream>> hand_on(const std::shared_ptr<Server>& self, std::unique_lock<std::mutex>& lock) {
        for (Job<Stream>& job : whole_heads_)
            jobs_.push_back(std::move(job));
        whole_heads_.clear();
        // Wanted: a thread for each queued head but the one kept here, and one to read on.
        bool more_to_read = watching();
        std::size_t wanted = jobs_.size() - 1 + (more_to_read ? 1 : 0);
        std::size_t coming = idle_ + start_threads(self, wanted);
        if (more_to_read && coming == 0) {
            if (threads_ > 1) {
                jobs_changed();
                return std::nullopt;
            }
            while (!jobs_.empty()) {
                Job<Stream> job = take_job();
                serve(self, job, lock);
            }
            return std::nullopt;
        }
        reading_ = false;
        Job<Stream> mine = take_job();
        if (wanted > 1) {
            wake_.notify_all();
        } else if (wanted == 1) {
            wake_.notify_one();
        }
        return mine;
    }

    Clock::time_point deadline_of(const Connection<Stream>& c) const {
        if (c.lingering) return c.accepted + limits_.linger;
        if (c.writing) return c.due;
        return c.accepted + (c.placed ? limits_.head_deadline : limits_.place_wait);
    }

    // The connections waiting for a place, by peer (the ones whose peer cannot be told as
    // one peer).
    std::map<std::optional<std::uint32_t>, std::size_t> waiting_by_peer() const {
        std::map<std::optional<std::uint32_t>, std::size_t> waiting;
        for (const Connection<Stream>& c : connections_)
            if (!c.gone && c.waiting) ++waiting[c.peer];
        return waiting;
    }

    // Too many wait: the oldest waiting one whose head is unfinished makes room for one of
    // `peer`, when it is of `peer` too or of a peer with two or more waiting than `peer`
    // has; whether there was one. (Another program's connection just come may not have sent
    // yet: one program's stream of connections does not push it out.)
    bool refuse_oldest_unfinished_waiting(const std::optional<std::uint32_t>& peer) {
        const std::map<std::optional<std::uint32_t>, std::size_t> waiting = waiting_by_peer();
        auto own = waiting.find(peer);
        const std::size_t mine = own == waiting.end() ? 0 : own->second;
        for (Connection<Stream>& c : connections_) {
            if (c.gone || !c.waiting || c.end) continue;
            if (c.peer != peer && waiting.at(c.peer) < mine + 2) continue;
            refuse(c);
            return true;
        }
        return false;
    }

    // Too many wait, none of them to refuse as above: the newest waiting connection of the
    // peer that has the most of them waiting makes room for one of `peer`, when that peer
    // has two or more waiting than `peer` has; whether there was one. So one program that
    // keeps many requests coming cannot fill the waiting room and lock every other program
    // out.
    bool refuse_newest_waiting_of_busiest(const std::optional<std::uint32_t>& peer) {
        const std::map<std::optional<std::uint32_t>, std::size_t> waiting = waiting_by_peer();
        auto busiest = std::ranges::max_element(waiting, {}, [](const auto& entry) { return entry.second; });
        if (busiest == waiting.end()) return false;
        auto own = waiting.find(peer);
        if (busiest->second < (own == waiting.end() ? 0 : own->second) + 2) return false;
        const std::optional<std::uint32_t> crowded = busiest->first;
        for (auto c = connections_.rbegin(); c != connections_.rend(); ++c) {
            if (c->gone || !c->waiting || c->peer != crowded) continue;
            refuse(*c);
            return true;
        }
        return false;
    }

    // Reads what a ready connection has; `at_once`: only what has arrived already, if any.
    void read_from(Connection<Stream>& c, bool at_once = false) {
        std::array<char, 16384> buffer;
        if (c.lingering) {
            // Dropped, up to linger_bytes; the end of the stream or a failure closes it.
            base::Result<std::size_t> n = c.stream.read(buffer);
            if (!n || *n == 0 || (c.dropped += *n) >= limits_.linger_bytes) close(c);
            return;
        }
        std::span<char> room(buffer.data(),
                             std::min(buffer.size(), limits_.head_bytes - std::min(limits_.head_bytes, c.head.size())));
        base::Result<std::size_t> n = std::size_t{0};
        if (at_once) {
            base::Result<std::optional<std::size_t>> got = detail::read_now(detail::SocketOf::get(c.stream), room);
            if (got && !*got) return;
            n = got ? base::Result<std::size_t>(**got) : base::Result<std::size_t>(base::fail(std::move(got.error())));
        } else {
            n = c.stream.read(room);
        }
        if (!n) {
            c.end = HeadEnd::failed;
            c.error = std::move(n.error());
        } else if (*n == 0) {
            c.end = HeadEnd::end_of_stream;
        } else {
            grow_head(c.head, *n, limits_.head_bytes);
            c.head.append(buffer.data(), *n);
            if (c.head.size() >= limits_.head_bytes || whole_(c.head, *n)) c.end = HeadEnd::whole;
        }
        if (!c.end) return;
        if (c.placed) {
            hand_over(c);
        } else if (c.end == HeadEnd::failed) {
            close(c);
        } else if (!answer_at_once(c) && c.waiting) {
            // (One just accepted is placed by the thread that accepted it.)
            ++whole_waiting_;
            find_place(c);
        }
    }

    // Answers a head that needs no work with the `at_once` reply, and closes it; whether it
    // did.
    bool answer_at_once(Connection<Stream>& c) {
        if (!at_once_) return false;
        std::optional<std::string> reply = at_once_(c.head, *c.end);
        if (!reply) return false;
        (void)c.stream.write_all(*reply);
        // Counted as close() expects of a whole head waiting.
        if (c.waiting) ++whole_waiting_;
        close(c);
        return true;
    }

    void time_out(Connection<Stream>& c) {
        if (c.lingering || c.writing) {
            close(c);
            return;
        }
        if (!c.placed) {
            // Waited for a place in vain.
            refuse(c);
            return;
        }
        c.end = HeadEnd::deadline;
        c.error = timed_out_error();
        hand_over(c);
    }

    // A head that is in and waits: a free place, or one given up for it.
    void find_place(Connection<Stream>& c) {
        if (!place_free_for(c.peer)) make_room_for(c);
        // The place given up may have gone to a head that waited longer, or to this one.
        if (c.gone || c.placed || !place_free_for(c.peer)) return;
        take_place(c);
        hand_over(c);
    }

    // Gives up one place for a head that is in: that of the oldest connection whose head
    // is still unfinished slow_head after its accept and has no byte unread, else that of
    // a stalled reply of the peer that holds the most bytes unsent (dropped), else that of
    // the last head of another peer waiting for its turn.
    void make_room_for(const Connection<Stream>& c) {
        const Clock::time_point now = Clock::now();
        for (Connection<Stream>& other : connections_) {
            if (other.gone || !other.placed || other.end || other.writing) continue;
            if (now - other.accepted < limits_.slow_head || is_ready(other)) continue;
            refuse(other);
            return;
        }
        if (Connection<Stream>* stalled = stalled_writer(now, heaviest_peer(std::nullopt, 0))) {
            close(*stalled);
            return;
        }
        for (auto held = held_.end(); held != held_.begin();) {
            --held;
            if (c.peer && held->peer == c.peer) continue;
            Stream stream = std::move(held->stream);
            const std::optional<std::uint32_t> peer = held->peer;
            held_.erase(held);
            give_back(peer);
            refuse(std::move(stream));
            return;
        }
    }

    // Whether the connection's socket is ready: bytes (or the end) wait to be read, and
    // the head may be whole with them; or, for a reply, the socket has room.
    bool is_ready(const Connection<Stream>& c) const {
        std::array<detail::SocketWatch, 1> watch{detail::SocketWatch{detail::SocketOf::get(c.stream), c.writing}};
        base::Result<std::size_t> ready = detail::poll_sockets(watch, 0ns);
        return !ready || *ready > 0;
    }

    void take_place(Connection<Stream>& c) {
        if (c.waiting) {
            c.waiting = false;
            --waiting_;
            if (c.end) --whole_waiting_;
        }
        c.placed = true;
        ++placed_;
        ++places_of_[c.peer];
    }

    void give_back(const std::optional<std::uint32_t>& peer) {
        --placed_;
        auto found = places_of_.find(peer);
        if (found != places_of_.end() && --found->second == 0) places_of_.erase(found);
        offer_places();
    }

    std::size_t places_of(const std::optional<std::uint32_t>& peer) const {
        auto found = places_of_.find(peer);
        return found == places_of_.end() ? 0 : found->second;
    }

    // Whether a connection of `peer` finds a place free: one of `open`, or a spare one
    // while its peer holds none.
    bool place_free_for(const std::optional<std::uint32_t>& peer) const {
        if (placed_ < limits_.open) return true;
        return placed_ < limits_.open + limits_.spare_places && places_of(peer) == 0;
    }

    // Free places go to the heads that are in and wait for one: that of the peer holding
    // the fewest places, the longest waiting of them first.
    void offer_places() {
        // Called again from the hand-over below: the loop goes on. Once stopped, the heads
        // waiting for a place are closed with the rest.
        if (offering_ || stopped_) return;
        offering_ = true;
        while (whole_waiting_ > 0 && placed_ < limits_.open + limits_.spare_places) {
            Connection<Stream>* next = nullptr;
            for (Connection<Stream>& c : connections_) {
                if (c.gone || !c.waiting || !c.end) continue;
                if (next == nullptr || places_of(c.peer) < places_of(next->peer)) next = &c;
            }
            if (next == nullptr || !place_free_for(next->peer)) break;
            take_place(*next);
            hand_over(*next);
        }
        offering_ = false;
    }

    // A connection refused for want of a place gives its place up and is answered with the
    // refusal line; what its peer still sends is then dropped for a moment, so that the
    // close does not reset the connection. Without a refusal line it is closed at once.
    void refuse(Connection<Stream>& c) {
        Stream stream = std::move(c.stream);
        close(c);
        refuse(std::move(stream));
    }
    void refuse(Stream stream) {
        if (refusal_.empty() || !stream.write_all(refusal_) || !stream.shutdown_write()) return;
        linger(std::move(stream));
    }

    // Closes a connection; a reply being written is dropped, and its turn goes back. The
    // place goes back before the stream is closed: a peer that has read to the end finds it
    // free.
    void close(Connection<Stream>& c) {
        if (c.waiting) {
            --waiting_;
            if (c.end && *c.end != HeadEnd::failed) --whole_waiting_;
        }
        if (c.lingering) --lingering_;
        std::function<void()> finished;
        if (c.writing) {
            unsent_less(c.peer, c.reply.size() - c.written);
            released(c.reply.capacity());
            std::string().swap(c.reply);
            finished = std::move(c.finished);
            end_turn(c.peer);
        }
        released(c.head.capacity());
        std::string().swap(c.head);
        bool placed = c.placed;
        c.placed = false;
        c.waiting = false;
        c.lingering = false;
        c.writing = false;
        c.gone = true;
        if (placed) give_back(c.peer);
        c.stream.close();
        if (finished) finished();
    }

    void hand_over(Connection<Stream>& c) {
        if (answer_at_once(c)) return;
        c.gone = true;
        Job<Stream> job{std::move(c.stream), std::move(c.head), *c.end, std::move(c.error), c.peer, {}};
        if (job.peer && !stopped_ && turns_of(*job.peer) >= limits_.serving_per_peer) {
            hold(std::move(job));
            return;
        }
        start_turn(job.peer);
        whole_heads_.push_back(std::move(job));
    }

    std::size_t turns_of(std::uint32_t peer) const {
        auto found = turns_.find(peer);
        return found == turns_.end() ? 0 : found->second;
    }

    void start_turn(const std::optional<std::uint32_t>& peer) {
        if (peer) ++turns_[*peer];
    }

    // A head of `peer` has been served and its reply written or dropped: its first held one
    // goes on in its place.
    void end_turn(const std::optional<std::uint32_t>& peer) {
        if (!peer) return;
        auto found = turns_.find(*peer);
        if (found == turns_.end()) return;
        if (--found->second == 0) turns_.erase(found);
        auto next = std::ranges::find_if(held_, [&](const Job<Stream>& job) { return job.peer == peer; });
        if (next == held_.end()) return;
        start_turn(peer);
        whole_heads_.push_back(std::move(*next));
        held_.erase(next);
    }

    // A stream handed back after its reply: read and dropped for a moment, by the reading
    // thread. When too many linger, the oldest is closed first.
    void linger(Stream stream) {
        if (stopped_ || limits_.lingering == 0) return;
        if (lingering_ >= limits_.lingering) {
            auto oldest = std::ranges::find_if(connections_,
                                               [](const Connection<Stream>& c) { return !c.gone && c.lingering; });
            if (oldest != connections_.end()) close(*oldest);
        }
        Connection<Stream>& c = connections_.emplace_back(std::move(stream));
        c.lingering = true;
        ++lingering_;
        // Without a reading thread, the thread that let it linger sees to one.
        if (reading_) reading_bell_.ring();
    }

    Listener& listener_;
    const HeadLimits limits_;
    const std::function<bool(std::string_view, std::size_t)> whole_;
    const std::function<std::optional<std::string>(std::string_view, HeadEnd)> at_once_;
    const std::function<std::optional<std::uint32_t>(const Stream&)> peer_query_;
    const std::function<HeadReply<Stream>(Stream, std::string, HeadEnd, const base::Error&)> serve_;
    const std::string refusal_;
    const std::function<std::string(ReplyUnheld, std::size_t)> unheld_;
    const std::string worker_name_;
    const std::size_t most_;  // threads, the calling one among them
    const std::atomic<bool>* stop_;

    // Under the mutex.
    std::mutex mutex_;
    std::condition_variable wake_;  // a thread is wanted, or the server stopped
    std::list<Connection<Stream>> connections_;  // accepted, heads not served yet
    std::vector<Job<Stream>> whole_heads_;  // made whole while the mutex was last held
    std::size_t placed_ = 0;
    std::size_t waiting_ = 0;
    std::size_t whole_waiting_ = 0;  // waiting with their heads in
    std::size_t lingering_ = 0;
    bool offering_ = false;
    std::map<std::uint32_t, std::size_t> turns_;  // heads served or written to, of each peer told
    std::deque<Job<Stream>> held_;  // heads waiting for their peer's turn, in their places
    std::size_t replies_bytes_ = 0;  // unsent, of the replies being written
    std::map<std::optional<std::uint32_t>, std::size_t> unsent_of_;  // the same, by peer
    std::map<std::optional<std::uint32_t>, std::size_t> places_of_;  // places held, by peer
    std::size_t freed_ = 0;  // bytes of long heads and replies let go since the last trim
    Clock::time_point trimmed_;
    Clock::time_point rest_until_;
    bool reading_ = false;  // a thread reads the connections
    std::deque<Job<Stream>> jobs_;
    bool jobs_rung_ = false;
    std::size_t threads_ = 1;
    std::size_t idle_ = 0;
    std::size_t on_listener_ = 0;  // threads waiting for a connection
    bool stopped_ = false;

    const Bell reading_bell_;  // rung when a connection is left to the reading thread
    const Bell jobs_bell_;  // holds a byte while heads are queued
};

}  // namespace

void serve_heads(LocalListener& listener, const HeadLimits& limits, HeadService<LocalStream> service,
                 const std::atomic<bool>* stop) {
    Server<LocalListener, LocalStream>::run(
        std::make_shared<Server<LocalListener, LocalStream>>(listener, limits, std::move(service), stop));
}

void serve_heads(TcpListener& listener, const HeadLimits& limits, HeadService<TcpStream> service,
                 const std::atomic<bool>* stop) {
    Server<TcpListener, TcpStream>::run(
        std::make_shared<Server<TcpListener, TcpStream>>(listener, limits, std::move(service), stop));
}

}  // namespace qv::os
