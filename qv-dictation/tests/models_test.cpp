// The model catalogue against its golden table and pinned digests, and the model files on
// disk: plausibility at the size edges, the models folder first, the partial download, the
// other models listed, and the voice-activity model's candidates and exact size.

#include "qv-dictation/models.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-dictation/speech_helper_paths.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using namespace qv::dictation;
using qv::testing::TempDir;

namespace {

// Gives one row for each line that is neither empty nor a # comment. Empty cells are kept, so the
// columns stay in place: "a", two tabs and "b" give "a", "" and "b".
std::vector<std::vector<std::string>> tsv_rows(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : qv::testing::split_lines(qv::testing::read_file(path))) {
        if (line.empty() || line.starts_with('#')) continue;
        std::vector<std::string> cells;
        std::size_t start = 0;
        // Each tab found closes the cell that began at start, and the next cell begins just after
        // it.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cells.push_back(line.substr(start, tab - start));
        // The text after the last tab is a cell as well; a line without tabs becomes a single
        // cell.
        cells.push_back(line.substr(start));
        rows.push_back(std::move(cells));
    }
    return rows;
}

// The tables are read from the source tree, so the tests need it at run time.
fs::path test_data(const char* name) {
    return qv::testing::source_dir() / "qv-dictation" / "tests" / "data" / name;
}

TEST(ModelCatalog, MatchesTheGoldenTableAndThePinnedDigests) {
    auto golden = tsv_rows(test_data("model-catalog.tsv"));
    auto catalog = model_catalog();
    // Both sizes are asserted before the loop because it indexes golden by the catalogue's
    // position. The fixed count means that a model added to the catalogue and its tables also
    // needs a change here.
    ASSERT_EQ(catalog.size(), 27u);
    ASSERT_EQ(golden.size(), catalog.size());
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const CatalogModel& m = catalog[i];
        // The cells follow the column order of the golden table, and the numbers are compared as
        // plain decimal text. The rows must also be in the catalogue's order.
        std::vector<std::string> row = {std::string(m.id),
                                        std::string(m.family),
                                        std::string(m.quant),
                                        std::string(m.file_name),
                                        std::string(m.repo),
                                        std::string(m.revision),
                                        std::string(m.repo_file),
                                        std::string(m.sha256),
                                        std::string(m.label),
                                        std::string(m.strengths),
                                        std::string(m.weaknesses),
                                        std::string(m.best_for),
                                        std::string(m.card_url),
                                        std::to_string(m.size_bytes),
                                        std::to_string(m.memory_mb),
                                        std::to_string(m.tier),
                                        m.multilingual ? "true" : "false"};
        EXPECT_EQ(row, golden[i]) << m.id;
        // The download and the lookup on disk use names of this form, so the id "base.en" has to
        // go with "ggml-base.en.bin".
        EXPECT_EQ(m.file_name, "ggml-" + std::string(m.id) + ".bin");
        // Comparing addresses shows that the lookup returns the catalogue's own entry. It also
        // fails on a repeated id, since one search cannot return both entries.
        EXPECT_EQ(find_catalog_model(m.id), &m);
    }
    std::map<std::string, std::pair<std::string, std::string>> pinned;
    // The columns are id, size and digest. A repeated id overwrites the earlier row, which leaves
    // the map short of the 27 checked next.
    for (auto& r : tsv_rows(test_data("model-sha256.tsv")))
        pinned[r[0]] = {r[1], r[2]};
    ASSERT_EQ(pinned.size(), 27u);
    for (const CatalogModel& m : catalog) {
        // Checked first because the square brackets below would insert an empty entry for an
        // unknown id.
        ASSERT_TRUE(pinned.contains(std::string(m.id))) << m.id;
        EXPECT_EQ(std::to_string(m.size_bytes), pinned[std::string(m.id)].first) << m.id;
        EXPECT_EQ(m.sha256, pinned[std::string(m.id)].second) << m.id;
    }
    // Ids match exactly: neither letter case nor surrounding blanks are forgiven.
    EXPECT_FALSE(find_catalog_model("Base.en"));
    EXPECT_FALSE(find_catalog_model(" base.en"));
}

// Sets up a models folder and three extra folders, of which "missing" is never created, so the
// lookups in these tests also have to pass over a folder that is not there. The order of the extra
// folders is the order in which they are searched.
struct ModelFiles : ::testing::Test {
    TempDir dir;
    ModelLocations locations = new_model_locations(
        dir / "models", {qv::base::path_text(dir / "extra1"), qv::base::path_text(dir / "missing"),
                         qv::base::path_text(dir / "extra2")});
    void SetUp() override {
        for (const char* d : {"models", "extra1", "extra2"})
            fs::create_directories(dir / d);
    }
    // A file of `size` bytes beginning with `head`, made without writing all of it.
    void make(const fs::path& path, std::uint64_t size, std::string head = "") {
        // The head is written first and the file then stretched with zero bytes; a head longer
        // than the size would be cut.
        qv::testing::write_file(path, head);
        fs::resize_file(path, size);
    }
};

// Puts a single file on disk for each case and asks every lookup about it, so that finding,
// installed and state have to agree.
TEST_F(ModelFiles, PlausibilityFindingAndState) {
    const std::uint64_t base_en = find_catalog_model("base.en")->size_bytes;
    struct Case {
        const char* name;
        std::string id;
        const char* folder;
        std::uint64_t size;
        std::string head;
        const char* found_in;  // null: not found
    };
    // A catalogue id needs its exact size, and its content is not looked at: those files hold only
    // zeros. Another id needs more than 1,000,000 bytes and the opening bytes "lmgg", which is the
    // ggml magic number as a little-endian machine stores it. "Base.en" is not a catalogue id, so
    // it is judged by the second rule and passes with 1,000,001 bytes.
    const std::vector<Case> cases = {
        {"exact size", "base.en", "models", base_en, "", "models"},
        {"one byte more", "base.en", "models", base_en + 1, "", nullptr},
        {"one byte less", "base.en", "models", base_en - 1, "", nullptr},
        {"only in an extra folder", "base.en", "extra2", base_en, "", "extra2"},
        {"other id, 1,000,000 bytes", "mine", "models", 1000000, "lmgg", nullptr},
        {"other id, 1,000,001 bytes", "mine", "extra1", 1000001, "lmgg", "extra1"},
        {"other id, big-endian magic", "mine", "models", 1000001, "ggml", nullptr},
        {"ids differ by case", "Base.en", "models", 1000001, "lmgg", "models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* d : {"models", "extra1", "extra2"}) {
            // Without this, the file of an earlier case could be found in place of the one under
            // test.
            fs::remove_all(dir / d);
            fs::create_directories(dir / d);
        }
        fs::path file = dir / c.folder / ("ggml-" + c.id + ".bin");
        make(file, c.size, c.head);
        auto found = find_model_file(locations, c.id);
        EXPECT_EQ(is_model_installed(locations, c.id), c.found_in != nullptr);
        if (c.found_in) {
            EXPECT_EQ(found, dir / c.found_in / ("ggml-" + c.id + ".bin"));
            // The last argument says that a download is running; an installed file is "ready" all
            // the same.
            EXPECT_EQ(model_state(locations, c.id, true).state, "ready");
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(model_state(locations, c.id, false).state, "absent");
            EXPECT_EQ(model_state(locations, c.id, true).state, "downloading");
        }
        // The name always points into the models folder, even when the file was found in an extra
        // one.
        EXPECT_EQ(model_file_name(locations, c.id), dir / "models" / ("ggml-" + c.id + ".bin"));
    }
}

TEST_F(ModelFiles, TheModelsFolderComesFirstAndThePartialIsOnlyLookedForThere) {
    const std::uint64_t size = find_catalog_model("distil-large-v3.5")->size_bytes;
    make(dir / "extra1" / "ggml-distil-large-v3.5.bin", size);
    make(dir / "extra1" / "ggml-distil-large-v3.5.part", 10);
    // The 10-byte partial lies in an extra folder and must not be reported, hence false and 0.
    EXPECT_EQ(model_state(locations, "distil-large-v3.5", false), (ModelState{"ready", false, 0}));
    make(dir / "models" / "ggml-distil-large-v3.5.bin", size);
    // Both folders now hold a file of the right size, so only the search order decides.
    EXPECT_EQ(find_model_file(locations, "distil-large-v3.5"), dir / "models" / "ggml-distil-large-v3.5.bin");

    make(dir / "models" / "ggml-base.en.part", 1234);
    EXPECT_EQ(partial_file_path(locations, "base.en"), dir / "models" / "ggml-base.en.part");
    // A partial of 1234 bytes is reported with its size, but the model stays absent while no
    // download is running.
    EXPECT_EQ(model_state(locations, "base.en", false), (ModelState{"absent", true, 1234}));
    EXPECT_FALSE(find_model_file(locations, "base.en"));
}

TEST_F(ModelFiles, ListingNamesOnlyTheOtherModelFiles) {
    // Only "ggml-.bin" and "ggml-zed.bin" are to be listed from this folder. The others drop out
    // as the voice-activity model, a catalogue model, a prefix or extension in the wrong case, a
    // partial, and a file of another kind.
    for (const char* name : {"ggml-silero-v6.2.0.bin", "ggml-tiny.en.bin", "GGML-foo.bin", "ggml-foo.BIN",
                             "ggml-.bin", "ggml-foo.part", "ggml-zed.bin", "notes.txt"}) {
        // One byte is enough because the listing goes by name alone and does not test size or
        // content.
        qv::testing::write_file(dir / "models" / name, "x");
    }
    qv::testing::write_file(dir / "extra1" / "ggml-foo.bin", "");
    // The same name in two folders must give one entry.
    qv::testing::write_file(dir / "extra2" / "ggml-foo.bin", "");
    fs::create_directory(dir / "extra2" / "ggml-folder.bin");
    // "ggml-.bin" is long enough and names the empty id.
    EXPECT_EQ(list_installed_models(locations), (std::vector<std::string>{"", "folder", "foo", "zed"}));
}

// Each system's places in order, from the same start: Linux's own folders and the build's
// assets folder on one side; on the other only the user's places and the program's folder,
// never a folder of a Linux name or the parent of the program's folder, which another user
// of a Windows machine may create.
TEST_F(ModelFiles, TheVoiceActivityModelCandidatesOfEachSystem) {
    const fs::path name = "ggml-silero-v6.2.0.bin";
    const VadSearchStart start{dir / "chosen.bin", dir / "app" / "bin" / "tolvane"};
    // All four folders belong to the list, even the one that does not exist: candidates are places
    // to look, and existence is tested later.
    const std::vector<fs::path> folders = {dir / "models" / name, dir / "extra1" / name, dir / "missing" / name,
                                           dir / "extra2" / name};
    // The configured folders stay together in their order; only what comes before and after them
    // differs between the systems.
    auto with_folders = [&](std::vector<fs::path> head, std::vector<fs::path> tail) {
        head.insert(head.end(), folders.begin(), folders.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
#ifndef _WIN32
    // The ".." has to stay in the expected path, since paths compare element by element and a
    // tidied form would not be equal.
    EXPECT_EQ(posix_vad_model_candidates(locations, start, dir / "src" / "assets"),
              with_folders({dir / "chosen.bin", dir / "app" / "bin" / ".." / "share" / "tolvane" / name,
                            fs::path("/usr/share/tolvane") / name},
                           {dir / "src" / "assets" / name}));
    // With no chosen file, program or assets folder, their places are left out instead of becoming
    // empty paths.
    EXPECT_EQ(posix_vad_model_candidates(locations, {}, std::nullopt),
              with_folders({fs::path("/usr/share/tolvane") / name}, {}));
#endif
    EXPECT_EQ(windows_vad_model_candidates(locations, start),
              with_folders({dir / "chosen.bin", dir / "app" / "bin" / name}, {}));
    EXPECT_EQ(windows_vad_model_candidates(locations, {}), with_folders({}, {}));
}

// The running program's list: its own system's rules, started from QV_VAD_MODEL and this
// program's path; a Windows program names no folder of the machine that built it.
TEST_F(ModelFiles, TheVoiceActivityModelIsTheFirstCandidateOfItsExactSize) {
    // A value from the surrounding environment would add a first candidate and upset the
    // comparison of the whole list.
    qv::testing::ScopedEnv unset("QV_VAD_MODEL", std::nullopt);
    const auto program = qv::os::program_path();
    ASSERT_TRUE(program);
#ifdef _WIN32
    EXPECT_EQ(vad_model_candidates(locations), windows_vad_model_candidates(locations, {std::nullopt, *program}));
#else
    const auto candidates = vad_model_candidates(locations);
    ASSERT_FALSE(candidates.empty());
    // The assets folder is fixed by the build and unknown to the test, so it is taken from the
    // last candidate and handed back in for the comparison below.
    EXPECT_EQ(candidates.back().parent_path().filename(), "assets");
    EXPECT_EQ(candidates, posix_vad_model_candidates(locations, {std::nullopt, *program},
                                                     candidates.back().parent_path()));
#endif

    const fs::path named = dir / "chosen.bin";
    // Overrides the unset value from above; the two are undone in reverse order, so the original
    // setting comes back last.
    qv::testing::ScopedEnv env("QV_VAD_MODEL", qv::base::path_text(named));
    EXPECT_EQ(vad_model_candidates(locations).front(), named);
    // One byte too many: the first candidate exists but must be passed over for a later one.
    make(named, vad_model_bytes + 1);
    make(dir / "extra2" / "ggml-silero-v6.2.0.bin", vad_model_bytes);
    // The extra folder's file, unless the program's own places or the source tree hold one.
    auto found = find_vad_model(locations);
    ASSERT_TRUE(found);
    EXPECT_NE(*found, named);
    // At its exact size the named file wins again, though the extra folder still holds a good one.
    make(named, vad_model_bytes);
    EXPECT_EQ(find_vad_model(locations), named);
}

// A models folder deeper than 260 characters, under names with blanks, a comma and letters
// beyond ASCII (a user folder on another drive, a synced folder): its models are found and
// listed, and the voice-activity model that QV_VAD_MODEL names there is taken.
TEST(ModelFolders, AFolderPast260CharactersWithBlanksAndOtherLettersIsRead) {
    TempDir dir;
    auto level = [](char c) {
        return qv::base::path_from_utf8("J\u00f6hn Sm\u00efth, \u30e2\u30c7\u30eb " + std::string(40, c));
    };
    fs::path folder = dir.path();
    for (char c : std::string("abcde"))
        folder /= level(c);
    // Each level has 56 characters, so five with their separators make 285 and the temporary
    // folder's own path supplies the rest. On Linux the length counts UTF-8 bytes and comes out
    // higher.
    ASSERT_GT(folder.native().size(), 300u);
    // None of the five levels exists yet, so this call has to make them all.
    ASSERT_TRUE(qv::os::create_private_dir(folder));
    const ModelLocations locations = new_model_locations(folder, {});

    // The smallest file that passes for a model outside the catalogue: one byte over the limit,
    // with the expected opening bytes.
    std::string other(1'000'001, '\0');
    other.replace(0, 4, "lmgg");
    ASSERT_TRUE(qv::os::replace_file(folder / "ggml-mine.bin", other));
    ASSERT_TRUE(qv::os::replace_file(folder / qv::base::path_from_utf8("ggml-\u00e9t\u00e9 2.bin"), other));
    // Names come back as UTF-8 text and are sorted by bytes, which puts the accented name after
    // "mine".
    EXPECT_EQ(list_installed_models(locations), (std::vector<std::string>{"mine", "\u00e9t\u00e9 2"}));
    EXPECT_EQ(find_model_file(locations, "mine"), folder / "ggml-mine.bin");
    EXPECT_EQ(model_state(locations, "mine", false).state, "ready");

    const fs::path vad = folder / "ggml-silero-v6.2.0.bin";
    // Zeros will do, since the voice-activity model is recognised by its size.
    ASSERT_TRUE(qv::os::replace_file(vad, std::string(vad_model_bytes, '\0')));
    qv::testing::ScopedEnv env("QV_VAD_MODEL", qv::base::path_text(vad));
    EXPECT_EQ(find_vad_model(locations), vad);
    // TempDir's own removal lists folders through the C runtime, which cannot read this deep.
    EXPECT_TRUE(qv::os::remove_tree(dir.path() / level('a')));
}

}  // namespace
