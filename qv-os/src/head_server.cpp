// The threads of head_server.h, which take turns at reading and serve the heads they read.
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

// The threads of one server take turns at reading. The one reading accepts and reads the
// heads; when one is whole, it hands the reading to a thread that has nothing to do (one
// started while fewer than `most` run) and serves that head itself, so that no request
// waits for another thread to wake up before it is served. While every thread is serving,
// the reading one keeps reading and whole heads wait in a queue for the first thread done.
// The reading state is touched by the reading thread alone; the handing on goes through
// the mutex.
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
          most_(limits.open + 1),
          stop_(stop) {}

    // On the calling thread, which reads first; returns once the server has stopped and
    // this thread has finished what it was serving. The started threads end once the
    // heads queued for them are served.
    static void run(const std::shared_ptr<Server>& self) {
        std::unique_lock lock(self->mutex_);
        self->take_turns(self, lock);
    }

  private:
    // Reads while the reading is free, serves queued heads, and waits for either, until
    // the server stops and the queue is empty.
    void take_turns(const std::shared_ptr<Server>& self, std::unique_lock<std::mutex>& lock) {
        for (;;) {
            if (reading_free_) {
                reading_free_ = false;
                lock.unlock();
                std::optional<Job<Stream>> mine = read_heads(self);
                if (mine) serve(*mine);
                lock.lock();
            } else if (!jobs_.empty()) {
                Job<Stream> job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                serve(job);
                lock.lock();
            } else if (stopped_) {
                return;
            } else {
                ++idle_;
                wake_.wait(lock);
                --idle_;
            }
        }
    }

    void serve(Job<Stream>& job) {
        try {
            serve_(std::move(job.stream), std::move(job.head), job.end, job.error);
        } catch (...) {
            // The place goes back all the same; the stream has gone with the throw.
        }
        std::lock_guard lock(mutex_);
        finished_.push_back(job.peer);
    }

    // Accepts and reads until this thread hands the reading on, with the head it keeps to
    // serve, or the server stops (none; the connections still being read are closed).
    std::optional<Job<Stream>> read_heads(const std::shared_ptr<Server>& self) {
        std::vector<detail::ReadWatch> watches;
        std::vector<Connection<Stream>*> watched;
        while (stop_ == nullptr || !stop_->load()) {
            Clock::time_point now = Clock::now();
            watches.clear();
            watched.clear();
            bool listening = now >= rest_until_;
            if (listening) watches.push_back({detail::SocketOf::get(listener_)});
            // Without a stop to look at, an idle server sleeps until someone connects.
            Clock::time_point wake = stop_ != nullptr || !listening ? now + limits_.stop_check
                                                                    : now + std::chrono::hours(1);
            for (Connection<Stream>& c : connections_) {
                wake = std::min(wake, deadline_of(c));
                // A whole head waiting for a place looks again soon: served heads free places.
                if (c.end) wake = std::min(wake, now + limits_.stop_check);
                if (c.end) continue;
                watches.push_back({detail::SocketOf::get(c.stream)});
                watched.push_back(&c);
            }
            base::Result<std::size_t> ready =
                detail::poll_readable(watches, std::max<Clock::duration>(wake - now, 0ns));
            give_back_finished();
            if (!ready) {
                std::this_thread::sleep_for(limits_.stop_check);
                continue;
            }
            std::size_t first = listening ? 1 : 0;
            // A connection closed earlier in this round to make room is not read.
            for (std::size_t i = 0; i < watched.size(); ++i)
                if (watches[first + i].ready && !watched[i]->gone) read_from(*watched[i]);
            if (listening && watches[0].ready) accept_waiting();
            now = Clock::now();
            for (Connection<Stream>& c : connections_) {
                if (c.gone) continue;
                if (c.end && !c.placed) find_place(c);
                if (!c.gone && now >= deadline_of(c)) time_out(c);
            }
            connections_.remove_if([](const Connection<Stream>& c) { return c.gone; });
            if (whole_heads_.empty()) continue;
            if (std::optional<Job<Stream>> mine = hand_on(self)) return mine;
        }
        connections_.clear();
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        return std::nullopt;
    }

    // The heads made whole in this round go to the queue. When a thread can read on (an
    // idle one, or one started now), the reading is handed to it and this thread takes the
    // first queued head; otherwise this thread reads on, unless at most one other thread
    // runs: then the queued heads are served here first, rather than never or late.
    std::optional<Job<Stream>> hand_on(const std::shared_ptr<Server>& self) {
        std::unique_lock lock(mutex_);
        for (Job<Stream>& job : whole_heads_)
            jobs_.push_back(std::move(job));
        whole_heads_.clear();
        // Wanted: a thread to read on and one for each queued head but the one kept here.
        std::size_t wanted = jobs_.size();
        std::size_t started = 0;
        while (idle_ + started < wanted && threads_ < most_) {
            base::Result<std::thread> thread = start_thread(worker_name_, [self] {
                std::unique_lock turns(self->mutex_);
                self->take_turns(self, turns);
                --self->threads_;
            });
            if (!thread) break;
            thread->detach();
            ++threads_;
            ++started;
        }
        if (idle_ + started == 0) {
            // Every other thread is serving and no more can be had. (The other threads are
            // `threads_` in number, whichever thread reads: the started ones and the calling
            // one, less this one.) With two or more, the first one done serves the queue;
            // with one at most, the heads are served here, then the reading goes on.
            if (threads_ > 1) return std::nullopt;
            while (!jobs_.empty()) {
                Job<Stream> job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                serve(job);
                lock.lock();
            }
            return std::nullopt;
        }
        Job<Stream> mine = std::move(jobs_.front());
        jobs_.pop_front();
        reading_free_ = true;
        lock.unlock();
        if (wanted > 1) {
            wake_.notify_all();
        } else {
            wake_.notify_one();
        }
        return mine;
    }

    void give_back_finished() {
        std::vector<std::optional<std::uint32_t>> finished;
        {
            std::lock_guard lock(mutex_);
            finished.swap(finished_);
        }
        for (const std::optional<std::uint32_t>& peer : finished)
            give_back(peer);
    }

    Clock::time_point deadline_of(const Connection<Stream>& c) const {
        return c.accepted + (c.placed ? limits_.head_deadline : limits_.place_wait);
    }

    void accept_waiting() {
        // A bounded batch, so that a flood cannot keep the reading of heads waiting.
        for (int i = 0; i < 64; ++i) {
            base::Result<std::optional<Stream>> accepted = listener_.accept_within(0ns);
            if (!accepted) {
                // No descriptors left, say: the listener rests rather than spin.
                rest_until_ = Clock::now() + 100ms;
                return;
            }
            if (!*accepted) return;
            Connection<Stream>& c = connections_.emplace_back(std::move(**accepted));
            if (has_place_for(c)) {
                take_place(c);
            } else {
                if (waiting_ >= limits_.waiting) close_oldest_waiting();
                c.waiting = true;
                ++waiting_;
            }
            // A client that connects and sends at once is usually there already.
            read_from(c, true);
            // Its head was whole: answered, or to be served without asking the listener
            // again first. The next round finds whoever connected since.
            if (c.gone) return;
        }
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

    // The reading thread's.
    std::list<Connection<Stream>> connections_;
    std::vector<Job<Stream>> whole_heads_;  // made whole in this round
    std::size_t placed_ = 0;
    std::size_t waiting_ = 0;
    std::map<std::uint32_t, std::size_t> per_peer_;
    Clock::time_point rest_until_;

    // Under the mutex.
    std::mutex mutex_;
    std::condition_variable wake_;  // the reading is free, a head is queued, or the server stopped
    bool reading_free_ = true;  // the calling thread takes it first
    std::deque<Job<Stream>> jobs_;
    std::vector<std::optional<std::uint32_t>> finished_;  // the peers of places given back
    std::size_t threads_ = 1;
    std::size_t idle_ = 0;
    bool stopped_ = false;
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
