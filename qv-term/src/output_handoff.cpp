// The handoff of output from the reader thread to the parser thread under one mutex: the
// reader blocks only at the limit, the parser naps for a batch before it sleeps, and the
// two buffers trade places on each take (a large one is let go first).

#include "output_handoff.h"

namespace qv::term::detail {

bool OutputHandoff::put(std::string_view bytes) {
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        if (pending_.size() >= limits_.limit && !abandoned_) {
            reader_waits_ = true;
            room_.wait(lock, [&] { return pending_.size() < limits_.limit || abandoned_; });
            reader_waits_ = false;
        }
        if (abandoned_) return false;
        pending_.append(bytes);
        // A sleeping parser is woken for any output, a napping one only for a batch; once
        // woken it is not woken again by the reads that follow before it runs.
        if (parser_ == Waiting::sleep || (parser_ == Waiting::nap && pending_.size() >= limits_.batch)) {
            parser_ = Waiting::no;
            wake = true;
        }
    }
    if (wake) ready_.notify_one();
    return true;
}

void OutputHandoff::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        parser_ = Waiting::no;
    }
    ready_.notify_one();
}

bool OutputHandoff::take(std::string& out) {
    out.clear();
    // What a parser that fell behind gathered is not kept for good.
    if (out.capacity() > limits_.keep) std::string().swap(out);
    bool wake_reader = false;
    {
        std::unique_lock lock(mutex_);
        auto batch_or_end = [&] { return pending_.size() >= limits_.batch || closed_; };
        // Output that comes in many small reads is taken in batches: a short nap first,
        // then a sleep until anything comes.
        if (pending_.empty() && !closed_) {
            parser_ = Waiting::nap;
            ready_.wait_for(lock, limits_.nap, batch_or_end);
            parser_ = Waiting::no;
        }
        if (pending_.empty() && !closed_) {
            parser_ = Waiting::sleep;
            ready_.wait(lock, [&] { return !pending_.empty() || closed_; });
            parser_ = Waiting::no;
        }
        if (pending_.empty()) return false;  // ended
        // The buffers change places, so neither allocates once both have grown.
        out.swap(pending_);
        wake_reader = reader_waits_;
    }
    if (wake_reader) room_.notify_one();
    return true;
}

void OutputHandoff::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        pending_.clear();
    }
    room_.notify_one();
}

}  // namespace qv::term::detail
