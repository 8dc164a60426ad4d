#pragma once
// The keys that tell the painter whether a row or the cell measurement must be done
// again: SipHash-1-3 under a zero key over the fields fed in order. Keys never leave
// the process.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::term {

class PaintKey {
  public:
    PaintKey& reserve(std::size_t bytes);  // room for what will be fed, to grow once
    PaintKey& u8(std::uint8_t v);
    PaintKey& u16(std::uint16_t v);
    PaintKey& u32(std::uint32_t v);
    PaintKey& u64(std::uint64_t v);
    PaintKey& f32(float v);              // its bit pattern
    PaintKey& text(std::string_view v);  // its bytes, then 0xFF
    std::uint64_t finish() const;

  private:
    std::string bytes_;
};

// SipHash with c compression and d finalisation rounds; siphash13 is the zero key, 1, 3.
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);
std::uint64_t siphash13(std::string_view bytes);

}  // namespace qv::term
