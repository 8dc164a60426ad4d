// SHA-256 against the NIST vectors, fed whole and in pieces of every size, and across
// the padding boundaries.

#include "qv-base/sha256.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv::base;

namespace {

struct Vector {
    std::string message;
    const char* digest;
};

// The NIST example messages.
const Vector nist[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
     "tnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

}  // namespace

TEST(Sha256, NistVectorsAllAtOnce) {
    for (const auto& v : nist)
        EXPECT_EQ(sha256_hex(v.message), v.digest) << v.message.size() << " bytes";
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
    // Piece sizes that cross the 64-byte block and the 56-byte padding boundary in
    // every way.
    for (std::size_t piece : {1, 3, 55, 56, 63, 64, 65, 1000, 4096}) {
        Sha256 hash;
        for (const auto& v : nist) {
            for (std::size_t at = 0; at < v.message.size(); at += piece) {
                hash.update(std::string_view(v.message).substr(at, piece));
            }
            EXPECT_EQ(to_hex(hash.finish()), v.digest) << "pieces of " << piece;
        }
    }
}

TEST(Sha256, PaddingBoundaries) {
    // Lengths around the block and padding edges, against digests computed elsewhere.
    struct Row {
        std::size_t length;
        const char* digest;
    };
    const Row rows[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(sha256_hex(std::string(r.length, 'a')), r.digest) << r.length;
    EXPECT_EQ(to_hex(std::array<std::uint8_t, 3>{0x00, 0x0f, 0xa5}), "000fa5");
}
