// Reading a table the system builds afresh on each read: a buffer half again the last size
// plus 4 KiB, at most four tries while the table grows, the size that worked kept for the next
// read; and a second look after a pause when no owner is found.

#include "qv-os/owner_table.h"

#include <thread>

namespace qv::os {

namespace {

constexpr int read_tries = 4;
constexpr std::uint32_t spare_bytes = 4096;

std::uint32_t with_room(std::uint32_t size) {
    return size + size / 2 + spare_bytes;
}

}  // namespace

std::optional<std::vector<unsigned char>> read_growing_table(const TableReader& read,
                                                              std::atomic<std::uint32_t>& last_size) {
    std::uint32_t size = last_size.load(std::memory_order_relaxed);
    std::vector<unsigned char> buffer;
    for (int attempt = 0; attempt < read_tries; ++attempt) {
        buffer.resize(with_room(size));
        size = static_cast<std::uint32_t>(buffer.size());
        TableRead got = read(std::span<unsigned char>(buffer), size);
        if (got == TableRead::failed) return std::nullopt;
        if (got == TableRead::read) {
            last_size.store(size, std::memory_order_relaxed);
            buffer.resize(std::min<std::size_t>(buffer.size(), size));
            return buffer;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> owner_with_second_look(const OwnerLook& look, std::chrono::nanoseconds second_look) {
    if (std::optional<std::uint32_t> owner = look()) return owner;
    std::this_thread::sleep_for(second_look);
    return look();
}

}  // namespace qv::os
