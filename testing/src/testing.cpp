// The shared test helpers: folders from the environment (POSIX paths given to a Windows
// build under Wine go to its Z: drive), Wine detection, unique scratch folders removed
// entry by entry (each entry tried once), and whole-file reads and writes.

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace qv::testing {

namespace {

// Under Wine the folders arrive as POSIX paths; Wine's Z: drive is the whole file system.
fs::path from_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return {};
    std::string s = v;
#ifdef _WIN32
    if (!s.empty() && s[0] == '/') s = "Z:" + s;
#endif
    return fs::path(s);
}

// Removes a tree entry by entry. std::filesystem::remove_all of MinGW's library can go round
// for ever under Wine when a file it listed is renamed away before it gets to it (a thread
// of the code under test still writing into the folder); here each entry is tried once.
void remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return;
    if (fs::is_directory(status)) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            children.push_back(it->path());
        }
        for (const fs::path& child : children) remove_tree(child);
    }
    if (!fs::remove(path, ec) && ec) {
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove(path, ec);
    }
}

}  // namespace

fs::path testdata(std::string_view name) {
    fs::path dir = from_env("QV_TESTDATA_DIR");
    if (dir.empty()) dir = source_dir() / ".." / "shared" / "testdata";
    fs::path p = dir / fs::path(std::string(name));
    if (!fs::exists(p)) {
        ADD_FAILURE() << "test data missing: " << p.string() << " (set QV_TESTDATA_DIR)";
    }
    return p;
}

bool running_under_wine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

fs::path source_dir() {
    fs::path dir = from_env("QV_SOURCE_DIR");
    if (dir.empty()) throw std::runtime_error("QV_SOURCE_DIR is not set (run the tests through ctest)");
    return dir;
}

fs::path program_dir() {
#ifdef _WIN32
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    return fs::path(std::wstring(buf, n)).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
#ifdef _WIN32
    unsigned long pid = GetCurrentProcessId();
#else
    unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    const fs::path root = fs::temp_directory_path();
    // Only a name already taken is worth another try; any other failure (a temp folder that
    // cannot be written) fails the test at once instead of hanging it.
    constexpr int tries = 100;
    for (int i = 0; i < tries; ++i) {
        std::ostringstream name;
        name << "qv-test-" << pid << "-" << counter++ << "-" << rd();
        fs::path p = root / name.str();
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
        if (ec && ec != std::errc::file_exists)
            throw fs::filesystem_error("cannot create a test folder", p, ec);
    }
    throw std::runtime_error("no free name for a test folder in " + root.string());
}

TempDir::~TempDir() { remove_tree(path_); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace qv::testing
