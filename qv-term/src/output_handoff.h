#pragma once
// The program's output on its way from the thread that reads it to the thread that
// parses it, so that reading and parsing overlap. The reader adds what each read gave;
// the parser takes everything that has gathered at once. Neither wakes the other for
// every read: while output flows, the parser naps until a batch has gathered (or the
// nap ends) and is woken at once only from a real sleep; the reader waits only when
// `limit` bytes are waiting, so a program whose output cannot be parsed fast enough is
// held back by its pseudo-console as before. The limit is large because on a busy
// machine the parser may be kept off the processor for tens of milliseconds in the
// middle of a batch, and a reader that stopped at a smaller one stopped the program with
// it.
//
// Output gathers in blocks of a fixed size, which the parser gives back when it takes
// the next batch: while output flows the same blocks go round, so a parser that falls
// behind costs neither a growing buffer (its copies, its fresh pages) nor an allocation
// per batch. Blocks beyond `keep` bytes are let go when the output pauses and the
// parser goes to sleep, so an idle session holds only that much.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qv::term::detail {

class OutputHandoff {
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

  public:
    struct Limits {
        std::size_t batch = 32 * 1024;        // wakes a napping parser
        std::size_t limit = 4 * 1024 * 1024;  // the reader waits at this much
        std::size_t block = 64 * 1024;        // the size of the blocks output gathers in
        std::size_t keep = 256 * 1024;        // blocks kept through a pause, in bytes
        std::chrono::microseconds nap{1000};  // the longest a parser naps while output flows
    };

    // What the parser took: pieces of output in their order, valid until the next take,
    // which gives their blocks back.
    class Batch {
      public:
        std::size_t pieces() const { return blocks_.size(); }
        std::string_view piece(std::size_t i) const {
            return std::string_view(blocks_[i].bytes.get(), blocks_[i].size);
        }

      private:
        friend class OutputHandoff;
        std::vector<Block> blocks_;
    };

    OutputHandoff() : OutputHandoff(Limits{}) {}
    explicit OutputHandoff(Limits limits) : limits_(limits) {}

    // Reader side. Adds bytes, first waiting while `limit` bytes are waiting. False once
    // the hand-off was abandoned: the bytes are dropped.
    bool put(std::string_view bytes);
    // The end of output: the parser takes what is left, then learns the end.
    void close();

    // Parser side. Gives the blocks of `out` back and replaces them with everything
    // waiting, waiting until there is some. False once the output has ended and
    // everything was taken, and at once when the hand-off was abandoned.
    bool take(Batch& out);
    // Either side has gone (the parser, or a reader that found the session gone): what
    // waits is dropped, a wait on either side ends, and puts and takes fail from now on.
    void abandon();

    // Blocks waiting or kept for reuse (not those a parser holds).
    std::size_t blocks_held();

  private:
    enum class Waiting { no, nap, sleep };

    // A block with no bytes in it, reused if one is kept. Called under the mutex.
    Block fresh_block();

    Limits limits_;
    std::mutex mutex_;
    std::condition_variable ready_;  // for the parser
    std::condition_variable room_;   // for the reader
    std::vector<Block> pending_;     // the last one is being filled
    std::size_t pending_bytes_ = 0;
    std::vector<Block> spare_;
    Waiting parser_ = Waiting::no;
    bool reader_waits_ = false;
    bool closed_ = false;
    bool abandoned_ = false;
};

}  // namespace qv::term::detail
