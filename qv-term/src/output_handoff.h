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
// it; a buffer that grew past `keep` is given back once parsed, so a session holds that
// much only while its parser is behind.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace qv::term::detail {

class OutputHandoff {
  public:
    struct Limits {
        std::size_t batch = 32 * 1024;        // wakes a napping parser
        std::size_t limit = 4 * 1024 * 1024;  // the reader waits at this much
        std::size_t keep = 256 * 1024;        // buffers larger than this are given back
        std::chrono::microseconds nap{1000};  // the longest a parser naps while output flows
    };

    OutputHandoff() : OutputHandoff(Limits{}) {}
    explicit OutputHandoff(Limits limits) : limits_(limits) {}

    // Reader side. Adds bytes, first waiting while `limit` bytes are waiting. False when
    // the parser has gone: the bytes are dropped.
    bool put(std::string_view bytes);
    // The end of output: the parser takes what is left, then learns the end.
    void close();

    // Parser side. Replaces `out` with everything waiting, waiting until there is some;
    // the reader gets `out`'s buffer for what follows unless it is larger than `keep`.
    // False once the output has ended and everything was taken.
    bool take(std::string& out);
    // The parser has gone: puts fail from now on.
    void abandon();

  private:
    enum class Waiting { no, nap, sleep };

    Limits limits_;
    std::mutex mutex_;
    std::condition_variable ready_;  // for the parser
    std::condition_variable room_;   // for the reader
    std::string pending_;
    Waiting parser_ = Waiting::no;
    bool reader_waits_ = false;
    bool closed_ = false;
    bool abandoned_ = false;
};

}  // namespace qv::term::detail
