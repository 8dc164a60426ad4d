// The handoff of output from the reader thread to the parser thread under one mutex: the
// reader blocks only at the limit, the parser naps for a batch before it sleeps, and the
// blocks go round between them, the spare ones let go when the parser sleeps.

#include "output_handoff.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv::term::detail {

OutputHandoff::Block OutputHandoff::fresh_block() {
    if (spare_.empty()) return Block{std::make_unique_for_overwrite<char[]>(limits_.block), 0};
    Block block = std::move(spare_.back());
    spare_.pop_back();
    block.size = 0;
    return block;
}

bool OutputHandoff::put(std::string_view bytes) {
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        if (pending_bytes_ >= limits_.limit && !abandoned_) {
            reader_waits_ = true;
            room_.wait(lock, [&] { return pending_bytes_ < limits_.limit || abandoned_; });
            reader_waits_ = false;
        }
        if (abandoned_) return false;
        pending_bytes_ += bytes.size();
        while (!bytes.empty()) {
            if (pending_.empty() || pending_.back().size == limits_.block) pending_.push_back(fresh_block());
            Block& last = pending_.back();
            const std::size_t n = std::min(bytes.size(), limits_.block - last.size);
            std::memcpy(last.bytes.get() + last.size, bytes.data(), n);
            last.size += n;
            bytes.remove_prefix(n);
        }
        // A sleeping parser is woken for any output, a napping one only for a batch; once
        // woken it is not woken again by the reads that follow before it runs.
        if (parser_ == Waiting::sleep || (parser_ == Waiting::nap && pending_bytes_ >= limits_.batch)) {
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

bool OutputHandoff::take(Batch& out) {
    bool wake_reader = false;
    {
        std::unique_lock lock(mutex_);
        for (Block& block : out.blocks_)
            spare_.push_back(std::move(block));
        out.blocks_.clear();
        // The end of output, or a reader that gave up (its session has gone).
        auto ended = [&] { return closed_ || abandoned_; };
        auto batch_or_end = [&] { return pending_bytes_ >= limits_.batch || ended(); };
        // Output that comes in many small reads is taken in batches: a short nap first,
        // then a sleep until anything comes.
        if (pending_bytes_ == 0 && !ended()) {
            parser_ = Waiting::nap;
            ready_.wait_for(lock, limits_.nap, batch_or_end);
            parser_ = Waiting::no;
        }
        if (pending_bytes_ == 0 && !ended()) {
            // The output paused: what a burst took beyond `keep` is let go.
            const std::size_t kept = std::max<std::size_t>(limits_.keep / limits_.block, 1);
            if (spare_.size() > kept) spare_.resize(kept);
            parser_ = Waiting::sleep;
            ready_.wait(lock, [&] { return pending_bytes_ > 0 || ended(); });
            parser_ = Waiting::no;
        }
        if (pending_bytes_ == 0) return false;  // ended; an abandon dropped what was waiting
        // The lists change places, so neither allocates once both have grown.
        out.blocks_.swap(pending_);
        pending_bytes_ = 0;
        wake_reader = reader_waits_;
    }
    if (wake_reader) room_.notify_one();
    return true;
}

void OutputHandoff::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        parser_ = Waiting::no;
        pending_.clear();
        pending_bytes_ = 0;
        spare_.clear();
    }
    // Whichever side did not give up is waiting for the other: both are let go.
    room_.notify_one();
    ready_.notify_one();
}

std::size_t OutputHandoff::blocks_held() {
    std::lock_guard lock(mutex_);
    return pending_.size() + spare_.size();
}

}  // namespace qv::term::detail
