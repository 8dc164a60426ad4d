// The lengthened test model: the header, mel filters and vocabulary are walked to find
// the last entry and to check that the vocabulary is the file's tail; that entry's
// length grows by the bytes appended to its text.

#include "qv-testing/model_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace qv::testing {

namespace {

bool read_u32(const std::vector<char>& bytes, std::size_t at, std::uint32_t& out) {
    if (at + 4 > bytes.size()) return false;
    std::memcpy(&out, bytes.data() + at, 4);  // the file is little-endian, as is every target
    return true;
}

}  // namespace

std::string write_lengthened_model(const std::filesystem::path& model, const std::filesystem::path& out,
                                   std::uint64_t min_bytes) {
    std::ifstream in(model, std::ios::binary);
    if (!in) return "cannot read " + model.string();
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Magic, eleven header numbers, then the mel filters (count, size, floats), then the
    // vocabulary (count, then each entry's length and text).
    std::size_t at = 4 + 11 * 4;
    std::uint32_t n_mel = 0, n_fft = 0, n_vocab = 0;
    if (!read_u32(bytes, at, n_mel) || !read_u32(bytes, at + 4, n_fft)) return "no mel filters";
    at += 8 + std::size_t(n_mel) * n_fft * 4;
    if (!read_u32(bytes, at, n_vocab) || n_vocab == 0) return "no vocabulary";
    at += 4;
    std::size_t last = 0;
    for (std::uint32_t i = 0; i < n_vocab; ++i) {
        std::uint32_t length = 0;
        if (!read_u32(bytes, at, length)) return "the vocabulary is cut short";
        last = at;
        at += 4 + length;
    }
    if (at != bytes.size()) return "the vocabulary is not the file's tail";
    if (bytes.size() < min_bytes) {
        std::size_t extra = min_bytes - bytes.size();
        std::uint32_t length = 0;
        read_u32(bytes, last, length);
        length += static_cast<std::uint32_t>(extra);
        std::memcpy(bytes.data() + last, &length, 4);
        bytes.insert(bytes.end(), extra, 'x');
    }
    std::filesystem::create_directories(out.parent_path());
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return o ? std::string() : "cannot write " + out.string();
}

}  // namespace qv::testing
