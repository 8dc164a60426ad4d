#pragma once
// The owner of a connection's other end, from a table of connections that the system
// builds afresh on each read (Windows: GetExtendedTcpTable). Reading it takes microseconds
// on Windows and, under Wine, up to seconds on a busy machine with thousands of
// connections, while new connections keep growing it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace qv::os {

// How one call to the system's table read went.
enum class TableRead : std::uint8_t {
    read,       // the table is in the buffer
    too_small,  // `size` now holds what the table needs
    failed,
};

// Reads a table whose size is known only by asking: `read(buffer, size)` fills the buffer
// and sets `size` to the bytes the table takes in it, or says it is too small and sets
// `size` to what the table needs at that moment. The
// table may grow between that answer and the next call, so the buffer is made a half
// larger than asked, and the size of the last read (kept in `last_size`) is where the
// next read starts. None when the read fails or the table outgrows every try.
using TableReader = std::function<TableRead(std::span<unsigned char> buffer, std::uint32_t& size)>;
std::optional<std::vector<unsigned char>> read_growing_table(const TableReader& read,
                                                              std::atomic<std::uint32_t>& last_size);

// One look at the table for the process owning the other end; none when the table cannot
// be read or names no owner (no row, or process 0).
using OwnerLook = std::function<std::optional<std::uint32_t>()>;

// The owning process, looked for once more after `second_look` when the first look names
// none. Under Wine a connection's owner is named only once its process has used the socket
// itself, and a read of the table can fail while connections come and go; a connection
// that stays unnamed (its end closed, a peer not known to the system) is unknown after the
// second look. An owner named at the first look is answered at once.
std::optional<std::uint32_t> owner_with_second_look(const OwnerLook& look, std::chrono::nanoseconds second_look);

}  // namespace qv::os
