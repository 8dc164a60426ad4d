#pragma once
// Reading a file that is about to be changed and written back. Another program may hold
// the file for a moment (on Windows a virus scanner, an indexer or a backup tool that
// opens it without read sharing; on Linux a shortage of descriptors), and a change made
// to what a failed read gave would write over what the file holds: a read that fails is
// tried again for a short while, and the caller refuses to write when it still fails.

#include "qv-base/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qv::os {

// How long reads that fail are tried again.
struct ReadRetry {
    // The time spent waiting between tries, in all; the pauses grow from 1 ms, doubling,
    // up to longest_pause.
    std::chrono::milliseconds patience{500};
    std::chrono::milliseconds longest_pause{50};
    // Waits between two tries; empty: the thread sleeps. Tests give their own.
    std::function<void(std::chrono::milliseconds)> pause;
};

// What reading a whole file gives: its bytes, none when there is no file, or the error.
using FileRead = qv::base::Result<std::optional<std::string>>;

// Calls `read` again while it fails and the patience lasts; its first success, or the last
// failure. "No file" is an answer, not a failure: it is never tried again.
FileRead read_with_retry(const std::function<FileRead()>& read, const ReadRetry& retry = {});

// read_file_if_exists (files.h), tried again while it fails.
FileRead read_file_for_update(const std::filesystem::path& path, const ReadRetry& retry = {});

}  // namespace qv::os
