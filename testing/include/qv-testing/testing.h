#pragma once
// What every test program may need: where the shared test data and the source tree
// are, and a scratch folder that is removed when the test ends.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

// A file of the shared test data (read only). Fails the test when the folder is missing.
std::filesystem::path testdata(std::string_view name);

// The root of the source tree.
std::filesystem::path source_dir();

// The folder the running test program is in.
std::filesystem::path program_dir();

// Whether this Windows test program runs under Wine (told by ntdll's export
// wine_get_version, never by what Wine fails at); false on Linux. For checks of what Wine
// cannot do, which then skip saying so and still run on Windows.
bool running_under_wine();

// Whether this test program was built with AddressSanitizer (the sanitizer preset). For the
// few checks that cannot run beside it, which then skip saying why and still run in the
// ordinary build.
bool built_with_address_sanitizer();

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// The lines of a text, without their line feeds; a last line without one counts.
std::vector<std::string> split_lines(std::string_view text);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::testing
