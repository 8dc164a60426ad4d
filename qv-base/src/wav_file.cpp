// The file input of the WAV reader, over the C library's streams: 64-bit positions, and
// on Windows the wide-character open, so that any path opens.

#include "qv-base/format.h"
#include "qv-base/wav.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace qv::base {

namespace {

// The system's words for an errno value, in the form of the program's other messages.
std::string errno_text(int code) {
    return format("{} (os error {})", std::generic_category().message(code), code);
}

bool seek(std::FILE* f, std::uint64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(offset), whence) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#endif
}

std::optional<std::uint64_t> tell(std::FILE* f) {
#ifdef _WIN32
    long long at = _ftelli64(f);
#else
    off_t at = ftello(f);
#endif
    if (at < 0) return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

class FileInput final : public WavInput {
  public:
    explicit FileInput(std::FILE* f) : f_(f) {
        if (seek(f_, 0, SEEK_END)) size_ = tell(f_);
        if (!seek(f_, 0, SEEK_SET)) size_.reset();
    }
    ~FileInput() override { std::fclose(f_); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    Result<std::size_t> read(char* out, std::size_t n) override {
        if (n == 0) return std::size_t{0};
        std::size_t got = std::fread(out, 1, n, f_);
        pos_ += got;
        if (got < n && std::ferror(f_)) return fail(errno_text(errno));
        return got;
    }
    Status skip(std::uint64_t n) override {
        // Seeking past the end is allowed; the next read then finds nothing.
        if (!seek(f_, n, SEEK_CUR)) return fail(errno_text(errno));
        pos_ += n;
        return {};
    }
    std::optional<std::uint64_t> remaining() const override {
        if (!size_) return std::nullopt;
        return *size_ > pos_ ? *size_ - pos_ : 0;
    }

  private:
    std::FILE* f_;
    std::optional<std::uint64_t> size_;
    std::uint64_t pos_ = 0;
};

}  // namespace

Result<std::unique_ptr<WavInput>> open_wav_file_input(const std::filesystem::path& path) {
    errno = 0;
#ifdef _WIN32
    std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (!f) return fail(errno_text(errno != 0 ? errno : ENOENT));
    return std::unique_ptr<WavInput>(std::make_unique<FileInput>(f));
}

}  // namespace qv::base
