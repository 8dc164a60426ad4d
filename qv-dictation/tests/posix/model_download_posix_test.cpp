// Downloads with a stand-in curl first on the search path.
#include "qv-dictation/model_download.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/sha256.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace qv::dictation;
using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// Records its arguments (one per line, a blank line after each run), appends
// FAKE_CURL_BYTES to the file after -o, prints FAKE_CURL_STDERR to its error output,
// sleeps FAKE_CURL_SLEEP seconds and exits with FAKE_CURL_EXIT.
constexpr const char* fake_curl = R"(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a" >> "$FAKE_CURL_LOG"; done
echo >> "$FAKE_CURL_LOG"
out=""
while [ $# -gt 0 ]; do
  if [ "$1" = "-o" ]; then out="$2"; fi
  shift
done
if [ -n "$FAKE_CURL_BYTES" ]; then printf '%s' "$FAKE_CURL_BYTES" >> "$out"; fi
if [ -n "$FAKE_CURL_STDERR" ]; then printf '%b' "$FAKE_CURL_STDERR" >&2; fi
if [ -n "$FAKE_CURL_SLEEP" ]; then sleep "$FAKE_CURL_SLEEP"; fi
exit "${FAKE_CURL_EXIT:-0}"
)";

struct FakeCurl : ::testing::Test {
    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path log = dir / "curl.log";
    ScopedEnv env;
    fs::path destination = dir / "models" / "ggml-test.bin";
    // Tests never pass this path in: the download derives it from the destination by putting .part
    // in place of .bin. SetUp does not create the models folder either, so the download has to.
    fs::path partial = dir / "models" / "ggml-test.part";

    void SetUp() override {
        fs::create_directories(bin);
        write_file(bin / "curl", fake_curl);
        // The script needs its execute bit, or the search along PATH would pass it over.
        fs::permissions(bin / "curl", fs::perms::owner_all);
        env.set("PATH", qv::base::path_text(bin) + ":/usr/bin:/bin");
        env.set("FAKE_CURL_LOG", qv::base::path_text(log));
        // Values inherited from the surrounding environment would change the script's behaviour.
        // With all four unset it writes nothing and exits with 0.
        for (const char* name : {"FAKE_CURL_BYTES", "FAKE_CURL_STDERR", "FAKE_CURL_SLEEP", "FAKE_CURL_EXIT"})
            env.set(name, std::nullopt);
    }
    // Returns one argument list per curl run, or none when the log was never created. An empty
    // argument would look like the blank line that ends a run.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out(1);
        if (!fs::exists(log)) return {};
        for (const std::string& line : qv::testing::split_lines(read_file(log))) {
            if (line.empty()) {
                out.emplace_back();
            } else {
                out.back().push_back(line);
            }
        }
        // The blank line after the last run has already opened another list, which is empty: "-o",
        // "f", "" gives {{-o, f}, {}}, and this leaves {{-o, f}}.
        out.pop_back();
        return out;
    }
};

const std::string model_body = "model bytes";
// This must stay below model_body, since globals in one file are initialised from top to bottom
// and the digest is computed from that string.
const std::string model_digest = qv::base::sha256_hex(model_body);

TEST_F(FakeCurl, RunsCurlWithExactlyTheThirteenArgumentsAndInstallsAVerifiedFile) {
    env.set("FAKE_CURL_BYTES", model_body);
    ASSERT_TRUE(
        run_curl_download("https://example.invalid/m.bin", destination, model_body.size(), model_digest));
    // One inner list means curl ran exactly once. The 11-byte body gets the minimum time limit of
    // 1200 s.
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                          {"--ssl-revoke-best-effort", "-fsSL", "--retry", "3", "--retry-delay", "2", "-C",
                           "-", "--max-time", "1200", "-o", qv::base::path_text(partial),
                           "https://example.invalid/m.bin"}}));
    EXPECT_EQ(read_file(destination), model_body);
    EXPECT_FALSE(fs::exists(partial));
}

// The size is divided by 50000 and rounded down, then raised to 1200 if smaller. 60,049,999 bytes
// give 1200, one byte more gives 1201, and 81,781,811 give 1635.
TEST(CurlTimeLimit, IsAtLeast1200SecondsAndOneSecondPer50000Bytes) {
    EXPECT_EQ(curl_time_limit(59'707'625), 1200u);
    EXPECT_EQ(curl_time_limit(60'049'999), 1200u);
    EXPECT_EQ(curl_time_limit(60'050'000), 1201u);
    EXPECT_EQ(curl_time_limit(81'781'811), 1635u);
    EXPECT_EQ(curl_time_limit(find_catalog_model("large-v3-turbo-q5_0")->size_bytes), 11480u);
    // 61900 s stands for more than 3 billion bytes, which a signed 32-bit size could not hold.
    EXPECT_EQ(curl_time_limit(find_catalog_model("large-v3")->size_bytes), 61900u);
    // The address names a fixed commit instead of a branch, so the file behind it stays the one
    // the catalog describes. The file's name here does not contain the model's id, so an address
    // cannot be built from the id alone.
    EXPECT_EQ(download_address(*find_catalog_model("distil-large-v3.5")),
              "https://huggingface.co/distil-whisper/distil-large-v3.5-ggml/resolve/"
              "960ecb5c2ecfba3ebb9ebe485c1032ec266cf436/ggml-model.bin");
    EXPECT_EQ(download_address(*find_catalog_model("base.en")),
              "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/"
              "ggml-base.en.bin");
}

TEST_F(FakeCurl, AFailedTransferKeepsThePartialAndTellsTheLastLines) {
    struct Case {
        const char* name;
        std::string stderr_text;
        int exit_code;
        std::string tail;
        bool partial_kept;
    };
    // The tail is the last six lines that are not blank, without their carriage returns: ten lines
    // leave 5 to 10. Bytes that are not UTF-8 become U+FFFD; the script's printf turns \377 into
    // such a byte. The partial is dropped where resuming it cannot succeed: exit 33, or exit 22
    // with error 416. Exit 22 alone does not decide it, as the 404 row keeps its partial.
    const std::vector<Case> cases = {
        {"ten lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", 7, "5\n6\n7\n8\n9\n10", true},
        {"blank lines and carriage returns", "a\r\n \n\t\nb\r\n\n", 6, "a\nb", true},
        {"no error output", "", 28, "", true},
        {"not UTF-8", "bad \\377 byte\n", 56, "bad \xEF\xBF\xBD byte", true},
        {"a range the server refuses", "curl: (22) The requested URL returned error: 416\n", 22,
         "curl: (22) The requested URL returned error: 416", false},
        {"another HTTP error", "curl: (22) The requested URL returned error: 404\n", 22,
         "curl: (22) The requested URL returned error: 404", true},
        {"no resume", "curl: (33) HTTP server doesn't seem to support byte ranges. Cannot resume.\n", 33,
         "curl: (33) HTTP server doesn't seem to support byte ranges. Cannot resume.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A partial kept by one row would otherwise be carried into the next and grow by 4 bytes.
        // Removing a file that does not exist is no error.
        fs::remove(partial);
        // Four of the expected 100 bytes arrive, so each row has a partial to keep or drop.
        env.set("FAKE_CURL_BYTES", "half");
        env.set("FAKE_CURL_STDERR", c.stderr_text);
        env.set("FAKE_CURL_EXIT", std::to_string(c.exit_code));
        auto done = run_curl_download("https://example.invalid/m.bin", destination, 100, model_digest);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message, "downloading https://example.invalid/m.bin failed: " + c.tail);
        EXPECT_EQ(fs::exists(partial), c.partial_kept);
        EXPECT_FALSE(fs::exists(destination));
    }
    // The next attempt resumes what is there: "-C -" and the same partial file.
    fs::remove(log);
    write_file(partial, "model ");
    env.set("FAKE_CURL_BYTES", "bytes");
    env.set("FAKE_CURL_STDERR", std::nullopt);
    env.set("FAKE_CURL_EXIT", "0");
    ASSERT_TRUE(
        run_curl_download("https://example.invalid/m.bin", destination, model_body.size(), model_digest));
    // The script only appends, so 6 bytes already there plus 5 new ones make the 11 of model_body.
    // Had the download cleared the partial first, the size and digest would not match.
    EXPECT_EQ(read_file(destination), model_body);
}

TEST_F(FakeCurl, WithoutCurlTheMessageSaysSo) {
    fs::remove(bin / "curl");
    // The system folders are left out here, otherwise an installed curl would be found and run.
    env.set("PATH", qv::base::path_text(bin));
    auto done = run_curl_download("https://example.invalid/m.bin", destination, 100, model_digest);
    ASSERT_FALSE(done);
    const std::string& message = done.error().message;
    EXPECT_TRUE(message.starts_with("curl: ") && message.ends_with(". Is curl installed?")) << message;
    // The length shows that a reason stands between the two fixed parts; its wording is the
    // system's and is not compared.
    EXPECT_GT(message.size(), std::string("curl: . Is curl installed?").size());
}

TEST_F(FakeCurl, APartialOfTheFullSizeIsVerifiedWithoutCurl) {
    fs::create_directories(destination.parent_path());
    // It has the same length as the real body, so it passes the size check and reaches the digest
    // check.
    const std::string wrong(model_body.size(), 'x');
    struct Case {
        const char* name;
        std::string partial;
        std::optional<std::string> message;
    };
    // Size is checked before the digest: the larger file, 12 bytes against 11, is reported by its
    // size alone.
    const std::vector<Case> cases = {
        {"right digest", model_body, std::nullopt},
        {"larger", model_body + "!",
         qv::base::format("downloaded file failed verification (size: got {} bytes, expected {})",
                          model_body.size() + 1, model_body.size())},
        {"wrong digest", wrong,
         "downloaded file failed verification (sha256 mismatch: got " + qv::base::sha256_hex(wrong) +
             ", expected " + model_digest + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(destination);
        write_file(partial, c.partial);
        auto done =
            run_curl_download("https://example.invalid/m.bin", destination, model_body.size(), model_digest);
        // The partial goes in every row, either installed or discarded, so a bad one cannot be
        // taken up again by the next attempt.
        EXPECT_FALSE(fs::exists(partial));
        if (c.message) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().message, *c.message);
            EXPECT_FALSE(fs::exists(destination));
        } else {
            ASSERT_TRUE(done) << done.error().message;
            EXPECT_EQ(read_file(destination), model_body);
        }
    }
    EXPECT_TRUE(runs().empty());
    // rfind with position 0 matches at the start only. The system's reason follows the prefix and
    // is left uncompared.
    EXPECT_EQ(verify_and_install(dir / "none.part", destination, 1, model_digest)
                  .error()
                  .message.rfind("downloaded file failed verification (stat downloaded file: ", 0),
              0u);
    EXPECT_EQ(hash_file_sha256(dir / "none").error().message.rfind("open for hashing: ", 0), 0u);
}

TEST_F(FakeCurl, DownloadModelSkipsPresentAndUnknownModels) {
    ModelLocations locations = new_model_locations(dir / "models", {qv::base::path_text(dir / "extra")});
    fs::create_directories(dir / "extra");
    const CatalogModel& row = *find_catalog_model("tiny.en-q5_1");
    write_file(dir / "extra" / std::string(row.file_name), "");
    // The file is stretched to the catalog's size without holding any model data. It still counts
    // as present, so presence goes by name and size, not by digest, and the extra folder is
    // searched too.
    fs::resize_file(dir / "extra" / std::string(row.file_name), row.size_bytes);
    EXPECT_EQ(download_model(locations, "tiny.en-q5_1").value(), "model 'tiny.en-q5_1' already present");
    EXPECT_EQ(download_model(locations, "mine").error().message,
              "'mine' is not in the catalog, so there is nowhere to download it from");
    // Both answers come before any work: neither call created the models folder or started curl.
    EXPECT_FALSE(fs::exists(dir / "models"));
    EXPECT_TRUE(runs().empty());

    // A file of the wrong size under the model's name is fetched again; the failure
    // names the address.
    fs::create_directories(dir / "models");
    write_file(dir / "models" / "ggml-tiny-q5_1.bin", "short");
    env.set("FAKE_CURL_EXIT", "6");
    env.set("FAKE_CURL_STDERR", "curl: (6) Could not resolve host\n");
    EXPECT_EQ(download_model(locations, "tiny-q5_1").error().message,
              "downloading " + download_address(*find_catalog_model("tiny-q5_1")) +
                  " failed: curl: (6) Could not resolve host");
    ASSERT_EQ(runs().size(), 1u);
    // Positions 9 and 11 are the values after --max-time and -o in the argument list. The partial
    // belongs in the main models folder, beside the final file.
    EXPECT_EQ(runs()[0][9], "1200");
    EXPECT_EQ(runs()[0][11], qv::base::path_text(dir / "models" / "ggml-tiny-q5_1.part"));
}

TEST_F(FakeCurl, TheRegistryTellsBeforeDuringAndAfterAndRunsOneCurlPerId) {
    ModelLocations locations = new_model_locations(dir / "models", {});
    DownloadRegistry registry;
    const std::string id = "base-q5_1";
    EXPECT_FALSE(registry.is_downloading(id));
    EXPECT_FALSE(registry.last_error(id));

    // The half second keeps the first curl running while the second start and the registry are
    // checked.
    env.set("FAKE_CURL_SLEEP", "0.5");
    env.set("FAKE_CURL_EXIT", "7");
    env.set("FAKE_CURL_STDERR", "curl: (7) Failed to connect\n");
    // A start returns a thread the caller must join, or nothing when that id is already being
    // downloaded.
    std::optional<std::thread> first = start_model_download(locations, id, registry);
    std::optional<std::thread> second = start_model_download(locations, id, registry);
    ASSERT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(registry.is_downloading(id));
    EXPECT_FALSE(registry.last_error(id));
    // The outcome is read only after the join, when the thread has finished with the registry.
    first->join();
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_FALSE(registry.is_downloading(id));
    const std::string failure =
        "downloading " + download_address(*find_catalog_model(id)) + " failed: curl: (7) Failed to connect";
    EXPECT_EQ(registry.last_error(id), failure);

    // A new start replaces the failure; a success leaves nothing.
    ASSERT_TRUE(registry.begin(id));
    EXPECT_TRUE(registry.is_downloading(id));
    EXPECT_FALSE(registry.last_error(id));
    registry.finish(id, std::string("model 'base-q5_1' downloaded"));
    EXPECT_FALSE(registry.is_downloading(id));
    EXPECT_FALSE(registry.last_error(id));
}

}  // namespace
