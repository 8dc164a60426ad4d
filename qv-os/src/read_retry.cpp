// Reads tried again with pauses of 1, 2, 4 ms and so on, up to the longest pause, until the
// patience is spent.

#include "qv-os/read_retry.h"

#include "qv-os/files.h"

#include <algorithm>
#include <thread>

namespace qv::os {

FileRead read_with_retry(const std::function<FileRead()>& read, const ReadRetry& retry) {
    using std::chrono::milliseconds;
    const milliseconds longest = std::max(retry.longest_pause, milliseconds{1});
    milliseconds pause{1};
    milliseconds waited{0};
    for (;;) {
        FileRead got = read();
        if (got || waited >= retry.patience) return got;
        const milliseconds step = std::min({pause, longest, retry.patience - waited});
        if (retry.pause) {
            retry.pause(step);
        } else {
            std::this_thread::sleep_for(step);
        }
        waited += step;
        pause = std::min(pause * 2, longest);
    }
}

FileRead read_file_for_update(const std::filesystem::path& path, const ReadRetry& retry) {
    return read_with_retry([&] { return read_file_if_exists(path); }, retry);
}

}  // namespace qv::os
