// The threads of head_server.h, which wait on the listener by turns, read the heads that
// come in part, and serve the heads they were given.
#include "qv-os/head_server.h"

#include "qv-os/error.h"
#include "qv-os/socket.h"
#include "qv-os/thread.h"
#include "socket_detail.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::os {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A connection whose head is in, on its way to the thread that serves it. Its place goes
// back when that thread is done with it.
template <class Stream>
struct Job {
    Stream stream;
    std::string head;
    HeadEnd end;
    base::Error error;
    std::optional<std::uint32_t> peer;  // counted against the peer's places
};

template <class Stream>
struct Connection {
    explicit Connection(Stream s) : stream(std::move(s)), accepted(Clock::now()) {}
    Stream stream;
    std::string head;
    Clock::time_point accepted;
    bool placed = false;   // holds a place
    bool waiting = false;  // accepted without one, waiting for it
    bool asked = false;  // whether peer holds the answer of the peer query
    std::optional<std::uint32_t> peer;
    std::optional<HeadEnd> end;  // set once reading stopped
    base::Error error;
    bool gone = false;  // closed or handed over; removed at the end of the round
};

// A socket pair rung by writing a byte to one end and heard by waiting on the other. Without
// one (no descriptors left when the server started), the threads that would wait for it look
// again every stop_check instead.
struct Bell {
    Bell() {
        if (base::Result<std::array<std::intptr_t, 2>> pair = detail::socket_pair()) {
            ear.emplace((*pair)[0]);
            clapper.emplace((*pair)[1]);
        }
    }
    explicit operator bool() const { return ear.has_value(); }
    std::intptr_t ear_socket() const { return ear ? ear->get() : -1; }
    void ring() const {
        if (clapper) detail::write_byte_now(clapper->get());
    }
    // Takes in what was rung so far.
    void quiet() const {
        if (!ear) return;
        std::array<char, 64> bytes;
        for (;;) {
            base::Result<std::optional<std::size_t>> n = detail::read_now(ear->get(), bytes);
            if (!n || !*n || **n == 0) return;
        }
    }
    std::optional<detail::OwnedSocket> ear;
    std::optional<detail::OwnedSocket> clapper;
};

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
class Server {
  public:
    Server(Listener& listener, const HeadLimits& limits, HeadService<Stream> service,
           const std::atomic<bool>* stop)
        : listener_(listener),
          limits_(limits),
          whole_(std::move(service.whole)),
          at_once_(std::move(service.at_once)),
          peer_query_(std::move(service.peer)),
          serve_(std::move(service.serve)),
          worker_name_(std::move(service.worker_name)),
          most_(limits.open + 2),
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
            if (!jobs_.empty()) {
                Job<Stream> job = take_job();
                serve(job, lock);
            } else if (!stopped_ && !reading_ && !connections_.empty()) {
                if (std::optional<Job<Stream>> mine = read_heads(self, lock)) serve(*mine, lock);
            } else if (stopped_) {
                break;
            } else if (on_listener_ < 2) {
                if (std::optional<Job<Stream>> mine = wait_for_connection(self, lock)) serve(*mine, lock);
            } else {
                ++idle_;
                wake_.wait(lock);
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

    void serve(Job<Stream>& job, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        try {
            serve_(std::move(job.stream), std::move(job.head), job.end, job.error);
        } catch (...) {
            // The place goes back all the same; the stream has gone with the throw.
        }
        lock.lock();
        give_back(job.peer);
    }

    void look_for_stop() {
        if (stopped_ || stop_ == nullptr || !stop_->load()) return;
        stopped_ = true;
        // The reading thread closes the connections it reads when it looks next.
        if (!reading_) close_all();
        wake_.notify_all();
    }

    void close_all() {
        for (Connection<Stream>& c : connections_)
            if (!c.gone) c.stream.close();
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
        return take_connection(self, std::move(*accepted), lock);
    }

    // A connection just accepted: answered at once, served here, or left to the reading.
    std::optional<Job<Stream>> take_connection(const std::shared_ptr<Server>& self, Stream stream,
                                               std::unique_lock<std::mutex>& lock) {
        Connection<Stream>& c = connections_.emplace_back(std::move(stream));
        if (has_place_for(c)) {
            take_place(c);
        } else {
            if (waiting_ >= limits_.waiting) close_oldest_waiting();
            c.waiting = true;
            ++waiting_;
        }
        // A client that connects and sends at once is usually there already.
        read_from(c, true);
        bool left = !c.gone;
        // Nobody else has these at hand while nobody reads (the reading thread may have
        // closed ones among those it watches: it removes them itself).
        if (!reading_) connections_.remove_if([](const Connection<Stream>& o) { return o.gone; });
        std::optional<Job<Stream>> mine;
        if (!whole_heads_.empty()) {
            mine = std::move(whole_heads_.front());
            whole_heads_.clear();  // only this connection's head can be made whole here
        }
        if (left) {
            if (reading_) {
                reading_bell_.ring();
            } else {
                return read_heads(self, lock);
            }
        }
        if (mine) keep_one_on_listener(self);
        return mine;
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

    // Reads the heads that have not come whole, and those that come later, until this
    // thread hands the reading on, with the head it keeps to serve, or there is nothing
    // left to read, or the server stops (the connections still being read are closed).
    std::optional<Job<Stream>> read_heads(const std::shared_ptr<Server>& self, std::unique_lock<std::mutex>& lock) {
        reading_ = true;
        keep_one_on_listener(self);
        std::vector<detail::ReadWatch> watches;
        std::vector<Connection<Stream>*> watched;
        for (;;) {
            look_for_stop();
            if (stopped_) close_all();
            // Closed ones, by the threads that accept among others, while this one waited.
            connections_.remove_if([](const Connection<Stream>& c) { return c.gone; });
            if (connections_.empty()) {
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
                watches.push_back({detail::SocketOf::get(c.stream)});
                watched.push_back(&c);
            }
            lock.unlock();
            base::Result<std::size_t> ready =
                detail::poll_readable(watches, std::max<Clock::duration>(wake - now, 0ns));
            // Taken in before the connections are looked at: a ring after this is heard next time.
            if (ready && first > 0 && watches[0].ready) reading_bell_.quiet();
            if (!ready) std::this_thread::sleep_for(limits_.stop_check);
            lock.lock();
            if (!ready) continue;
            // A connection closed since (to make room) is not read.
            for (std::size_t i = 0; i < watched.size(); ++i)
                if (watches[first + i].ready && !watched[i]->gone) read_from(*watched[i]);
            now = Clock::now();
            for (Connection<Stream>& c : connections_) {
                if (c.gone) continue;
                if (c.end && !c.placed) find_place(c);
                if (!c.gone && now >= deadline_of(c)) time_out(c);
            }
            connections_.remove_if([](const Connection<Stream>& c) { return c.gone; });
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
        bool more_to_read = !connections_.empty();
        std::size_t wanted = jobs_.size() - 1 + (more_to_read ? 1 : 0);
        std::size_t coming = idle_ + start_threads(self, wanted);
        if (more_to_read && coming == 0) {
            if (threads_ > 1) {
                jobs_changed();
                return std::nullopt;
            }
            while (!jobs_.empty()) {
                Job<Stream> job = take_job();
                serve(job, lock);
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
        return c.accepted + (c.placed ? limits_.head_deadline : limits_.place_wait);
    }

    void close_oldest_waiting() {
        for (Connection<Stream>& c : connections_) {
            if (!c.waiting) continue;
            close(c);
            return;
        }
    }

    // Reads what a ready connection has; `at_once`: only what has arrived already, if any.
    void read_from(Connection<Stream>& c, bool at_once = false) {
        std::array<char, 16384> buffer;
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
            c.head.append(buffer.data(), *n);
            if (c.head.size() >= limits_.head_bytes || whole_(c.head, *n)) c.end = HeadEnd::whole;
        }
        if (!c.end) return;
        if (c.placed) {
            hand_over(c);
        } else if (c.end == HeadEnd::failed) {
            close(c);
        } else {
            find_place(c);
        }
    }

    void time_out(Connection<Stream>& c) {
        if (!c.placed) {
            // Waited for a place in vain: closed without a byte.
            close(c);
            return;
        }
        c.end = HeadEnd::deadline;
        c.error = timed_out_error();
        hand_over(c);
    }

    // A whole head without a place: the oldest unfinished connection makes room.
    void find_place(Connection<Stream>& c) {
        if (!has_place_for(c)) {
            bool peer_full = places_of_peer_full(c);
            Connection<Stream>* oldest = oldest_unfinished(peer_full ? c.peer : std::nullopt);
            if (oldest == nullptr) return;  // every place is being served: wait on
            close(*oldest);
            if (!has_place_for(c)) return;
        }
        take_place(c);
        hand_over(c);
    }

    Connection<Stream>* oldest_unfinished(std::optional<std::uint32_t> of_peer) {
        for (Connection<Stream>& c : connections_)
            if (!c.gone && c.placed && !c.end && (!of_peer || peer_of(c) == of_peer)) return &c;
        return nullptr;
    }

    bool has_place_for(Connection<Stream>& c) {
        return placed_ < limits_.open && !places_of_peer_full(c);
    }

    bool places_of_peer_full(Connection<Stream>& c) {
        // Fewer places are taken than a peer may hold: nobody needs to be asked.
        if (placed_ < limits_.open_per_peer) return false;
        for (Connection<Stream>& other : connections_)
            if (other.placed && !other.gone) (void)peer_of(other);
        std::optional<std::uint32_t> peer = peer_of(c);
        if (!peer) return false;
        auto found = per_peer_.find(*peer);
        return found != per_peer_.end() && found->second >= limits_.open_per_peer;
    }

    std::optional<std::uint32_t> peer_of(Connection<Stream>& c) {
        if (!c.asked) {
            c.asked = true;
            if (peer_query_) c.peer = peer_query_(c.stream);
            if (c.peer && c.placed) ++per_peer_[*c.peer];
        }
        return c.peer;
    }

    void take_place(Connection<Stream>& c) {
        if (c.waiting) {
            c.waiting = false;
            --waiting_;
        }
        c.placed = true;
        ++placed_;
        if (c.asked && c.peer) ++per_peer_[*c.peer];
    }

    void give_back(const std::optional<std::uint32_t>& peer) {
        --placed_;
        if (!peer) return;
        auto found = per_peer_.find(*peer);
        if (found != per_peer_.end() && --found->second == 0) per_peer_.erase(found);
    }

    void close(Connection<Stream>& c) {
        if (c.placed) give_back(c.asked ? c.peer : std::nullopt);
        if (c.waiting) --waiting_;
        c.placed = false;
        c.waiting = false;
        c.gone = true;
        c.stream.close();
    }

    void hand_over(Connection<Stream>& c) {
        if (at_once_) {
            if (std::optional<std::string> reply = at_once_(c.head, *c.end)) {
                (void)c.stream.write_all(*reply);
                close(c);
                return;
            }
        }
        c.gone = true;
        whole_heads_.push_back(Job<Stream>{std::move(c.stream), std::move(c.head), *c.end, std::move(c.error),
                                           c.asked ? c.peer : std::nullopt});
    }

    Listener& listener_;
    const HeadLimits limits_;
    const std::function<bool(std::string_view, std::size_t)> whole_;
    const std::function<std::optional<std::string>(std::string_view, HeadEnd)> at_once_;
    const std::function<std::optional<std::uint32_t>(const Stream&)> peer_query_;
    const std::function<void(Stream, std::string, HeadEnd, const base::Error&)> serve_;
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
    std::map<std::uint32_t, std::size_t> per_peer_;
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
