#pragma once
// One open file for plain reading or writing, with the system's error texts
// ("No such file or directory (os error 2)") and a flush of what was written to stable
// storage. For files that grow while the program writes them, or that are too large to
// read whole; files that are replaced whole go through replace_file (files.h).

#include "qv-base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qv::os {

class File {
  public:
    // Opens for writing: creates the file, or empties the one that is there.
    static qv::base::Result<File> create(const std::filesystem::path& path);
    // Like create, for a path in a folder others may write to: a link at the path is not
    // followed and a link or anything but a regular file there is refused ("{path} is a
    // link or not a regular file"), left as it is.
    static qv::base::Result<File> create_regular(const std::filesystem::path& path);
    // Opens an existing file for reading.
    static qv::base::Result<File> open_read(const std::filesystem::path& path);

    // Reads up to n bytes at the current position; 0 at the end of the file. An
    // interrupted read is tried again.
    qv::base::Result<std::size_t> read(char* out, std::size_t n);
    // Writes all of bytes at the current position. An interrupted write is tried
    // again; any other failure, or a write that takes no bytes, fails the whole call
    // (some bytes may be in the file by then).
    qv::base::Status write_all(std::string_view bytes);
    // The file's size now.
    qv::base::Result<std::uint64_t> size() const;
    // Forces what was written so far to stable storage (fsync, FlushFileBuffers).
    qv::base::Status sync();
    // Closes the file and reports a late failure; the destructor closes silently.
    qv::base::Status close();

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

  private:
    explicit File(std::intptr_t handle) : handle_(handle) {}
    // A file descriptor, or a Windows HANDLE; -1 is neither.
    static constexpr std::intptr_t no_handle = -1;
    std::intptr_t handle_ = no_handle;
};

// The size of the file at path, with the system's error text when it cannot be read.
qv::base::Result<std::uint64_t> file_size(const std::filesystem::path& path);

}  // namespace qv::os
