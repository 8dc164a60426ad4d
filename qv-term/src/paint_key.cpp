// SipHash with any key and round counts (SipHash-1-3 under a zero key for paint keys),
// and the paint key's fields appended little-endian, texts ended by a 0xFF byte that
// UTF-8 never holds.

#include "qv-term/paint_key.h"

#include <bit>
#include <cstring>

namespace qv::term {

namespace {

// Callers chain PaintKey's append methods to gather fields in one byte string, and finish hashes
// that string. siphash feeds the whole 8-byte words and then one tail word through SipState.
// finish leaves the bytes in place, so more fields may follow it and a second finish hashes
// everything from the start. No field records its type or width, so two keys can be compared only
// when their fields were appended in the same order with the same types.
inline std::uint64_t read_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    int c_rounds;

    SipState(std::uint64_t k0, std::uint64_t k1, int c)
        : v0(k0 ^ 0x736f6d6570736575ULL),
          v1(k1 ^ 0x646f72616e646f6dULL),
          v2(k0 ^ 0x6c7967656e657261ULL),
          v3(k1 ^ 0x7465646279746573ULL),
          c_rounds(c) {}

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    // The word enters v3 before the rounds and v0 after them, so both halves of the step must stay
    // in this order for the hash to stay SipHash.
    void absorb(std::uint64_t m) {
        v3 ^= m;
        for (int i = 0; i < c_rounds; ++i)
            round();
        v0 ^= m;
    }
};

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
    return siphash(bytes, 0, 0, 1, 3);
}

std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                      int d_rounds) {
    SipState s(k0, k1, c_rounds);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8)
        s.absorb(read_le64(p + at));
    // The tail word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below it, so it is absorbed even when nothing is left over. For 11 bytes, bytes 8 to 10 fill
    // bits 0 to 23 and the value 11 sits in bits 56 to 63.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t i = 0; at + i < n; ++i)
        last |= static_cast<std::uint64_t>(p[at + i]) << (8 * i);
    s.absorb(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < d_rounds; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

namespace {

// Appends the low n bytes of v, least significant first, in one step.
void append_le(std::string& bytes, std::uint64_t v, std::size_t n) {
    // n must not exceed 8, the size of this buffer. With v = 0x1234 and n = 2 the bytes are 0x34,
    // 0x12.
    char le[8];
    for (std::size_t i = 0; i < n; ++i)
        le[i] = static_cast<char>(v >> (8 * i));
    bytes.append(le, n);
}

}  // namespace

PaintKey& PaintKey::reserve(std::size_t bytes) {
    bytes_.reserve(bytes);
    return *this;
}

PaintKey& PaintKey::u8(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
}

PaintKey& PaintKey::u16(std::uint16_t v) {
    append_le(bytes_, v, 2);
    return *this;
}

PaintKey& PaintKey::u32(std::uint32_t v) {
    append_le(bytes_, v, 4);
    return *this;
}

PaintKey& PaintKey::u64(std::uint64_t v) {
    append_le(bytes_, v, 8);
    return *this;
}

PaintKey& PaintKey::f32(float v) {
    // The bit pattern is stored, so 0.0f and -0.0f give different bytes although they compare
    // equal.
    return u32(std::bit_cast<std::uint32_t>(v));
}

// The end byte keeps neighbouring texts apart: "ab" then "c" differs from "a" then "bc".
PaintKey& PaintKey::text(std::string_view v) {
    bytes_.append(v);
    bytes_.push_back(static_cast<char>(0xFF));
    return *this;
}

std::uint64_t PaintKey::finish() const {
    return siphash13(bytes_);
}

}  // namespace qv::term
