// Files that matter, on disk and with child processes: replacement with either kind of
// temporary, failures, concurrent writers that never tear the target, leftover temporaries,
// new files, reads that tell missing from unreadable, moves aside, lock files across
// processes and not inherited, private folders, and paths past 260 characters.

#include "qv-os/files.h"

#include "child_program.h"
#include "qv-base/format.h"
#include "qv-os/error.h"
#include "qv-os/file.h"
#include "qv-testing/testing.h"
#include "replace_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using qv::os::Child;
using qv::os::testing::exit_code;
using qv::os::testing::start_quiet;
using qv::testing::TempDir;

namespace {

// Gives the bare names directly in the folder, dot files included. Tests compare the whole set, so
// a leftover temporary under whatever name makes them fail.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(qv::os::path_text(entry.path().filename()));
    return names;
}

std::string utf8(const fs::path& path) {
    return qv::os::path_text(path);
}

// One way of naming the temporary, run through each test of ReplaceFileTest. The name member
// becomes the suffix of the generated test, so it must be unique and made of letters and digits.
struct ReplaceCase {
    const char* name;
    const char* temporary_name;
};

class ReplaceFileTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceFileTest, WritesTheTargetAndLeavesNoTemporary) {
    TempDir dir;
    fs::path target = dir / "settings.toml";
    qv::os::ReplaceOptions options{GetParam().temporary_name, false};

    ASSERT_TRUE(qv::os::replace_file(target, "first", options));
    EXPECT_EQ(qv::testing::read_file(target), "first");
    ASSERT_TRUE(qv::os::replace_file(target, "second, longer", options));
    EXPECT_EQ(qv::testing::read_file(target), "second, longer");
    // The texts go from 5 bytes to 14 and then to none, so contents of the longer one showing
    // through after a shorter write would be caught.
    ASSERT_TRUE(qv::os::replace_file(target, "", options));
    EXPECT_EQ(qv::testing::read_file(target), "");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"settings.toml"});
}

TEST_P(ReplaceFileTest, FailureKeepsTheTargetAndRemovesTheTemporary) {
    TempDir dir;
    // A folder cannot be replaced by a file, so the rename is what fails.
    fs::path target = dir / "layout.json";
    fs::create_directory(target);
    qv::testing::write_file(target / "inside", "kept");
    qv::os::ReplaceOptions options{GetParam().temporary_name, false};

    qv::base::Status result = qv::os::replace_file(target, "new text", options);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("(os error "), std::string::npos) << result.error().message;
    EXPECT_EQ(qv::testing::read_file(target / "inside"), "kept");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"layout.json"});

    // The same failure again through the call that names the step. The text could be written
    // beside the target, so the step is commit, and the error must equal the one the plain call
    // gave.
    auto by_step = qv::os::replace_file_by_step(target, "new text", options);
    ASSERT_FALSE(by_step);
    EXPECT_EQ(by_step.error().step, qv::os::ReplaceStep::commit);
    EXPECT_EQ(by_step.error().error, result.error());
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"layout.json"});
}

// Here the temporary itself has no folder to go into, so the failure comes in the write step, not
// at commit. The missing folder must not be created on the way.
TEST_P(ReplaceFileTest, MissingFolderIsAnError) {
    TempDir dir;
    qv::os::ReplaceOptions options{GetParam().temporary_name, false};
    qv::base::Status result = qv::os::replace_file(dir / "missing" / "file.json", "x", options);
    ASSERT_FALSE(result);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    auto by_step = qv::os::replace_file_by_step(dir / "missing" / "file.json", "x", options);
    ASSERT_FALSE(by_step);
    EXPECT_EQ(by_step.error().step, qv::os::ReplaceStep::write);
    EXPECT_EQ(by_step.error().error, result.error());
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ReplaceFileTest,
                         ::testing::Values(ReplaceCase{"unique", ""},
                                           ReplaceCase{"named", ".settings.toml.tmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFile, NamedTemporaryLeftByACrashIsReused) {
    TempDir dir;
    fs::path target = dir / "layout.json";
    fs::path leftover = dir / ".layout.json.tmp";
    // Longer than the two bytes that follow, so a temporary opened without being emptied would
    // leave a visible tail in the target.
    qv::testing::write_file(leftover, "half a layout from a crash, longer than what comes next");
    fs::permissions(leftover,
                    fs::perms::owner_read);  // read-only, as attributes copied from the target may be

    ASSERT_TRUE(qv::os::replace_file(target, "{}", {".layout.json.tmp", false}));
    EXPECT_EQ(qv::testing::read_file(target), "{}");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"layout.json"});
}

TEST(ReplaceFile, ConcurrentWritersNeverTearTheTarget) {
    TempDir dir;
    fs::path target = dir / "history.json";
    // The target has to exist before the readers start, since a read that finds no file counts as
    // bad.
    ASSERT_TRUE(qv::os::replace_file(target, qv::os::testing::make_replace_record(0, 0)));
    constexpr int record_count = 40;

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> bad_reads{0};
    std::string first_bad;
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            // The second condition keeps the readers going until two reads are counted, even when
            // the writers finish first, so the check of reads at the end cannot fail by timing
            // alone.
            while (writing.load() || reads.load() < 2) {
                qv::base::Result<std::string> text = qv::os::read_file(target);
                ++reads;
                if (!text || !qv::os::testing::check_replace_record(*text)) {
                    // bad_reads++ gives zero to a single thread, so first_bad has at most one
                    // writer and needs no lock; it is read after the join. When the other reader
                    // meets the first bad text, only the count tells.
                    if (bad_reads++ == 0 && r == 0)
                        first_bad = text ? text->substr(0, 60) : text.error().message;
                }
#ifdef _WIN32
                // Without the POSIX rename (Wine, older file systems) a file that a reader
                // holds open cannot be replaced; readers that never let go would starve
                // the writers, which only try again for a second.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
            }
        });
    }
    // Writers in other processes and in threads of this one.
    std::vector<Child> processes;
    // Two processes and three threads write 40 records each, 200 replacements in all, with writer
    // numbers 1 to 5 so that no two share one.
    for (int w = 1; w <= 2; ++w) {
        processes.push_back(
            start_quiet({"replace", utf8(target), std::to_string(w), std::to_string(record_count)}));
    }
    std::atomic<int> failed_writes{0};
    std::vector<std::thread> writers;
    for (int w = 3; w <= 5; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < record_count; ++i) {
                auto r = qv::os::replace_file(target, qv::os::testing::make_replace_record(w, i));
                // Only the first failure is reported with its text; later ones just count.
                if (!r && failed_writes++ == 0) ADD_FAILURE() << r.error().message;
            }
        });
    }
    // The order matters: the readers run until writing is false, so it is cleared once the last
    // writer is done, and they are joined before the locals they hold by reference are checked.
    for (auto& t : writers)
        t.join();
    for (auto& p : processes)
        EXPECT_EQ(exit_code(p), 0);
    writing = false;
    for (auto& t : readers)
        t.join();

    EXPECT_EQ(failed_writes.load(), 0);
    EXPECT_EQ(bad_reads.load(), 0) << first_bad;
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(qv::os::testing::check_replace_record(qv::testing::read_file(target)));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"history.json"});
}

TEST(LeftoverTemporaries, RemovesOnlyThoseOfWritersThatAreGone) {
    TempDir dir;
    fs::path target = dir / "history.json";
    qv::testing::write_file(target, "[]");

    std::uint32_t dead_pid = 0;
    {
        // Gone once its handle goes: until then Linux keeps it unreaped.
        Child finished = start_quiet({"exit", "0"});
        dead_pid = finished.pid();
        ASSERT_EQ(exit_code(finished), 0);
    }
    // A live process other than this one, whose temporary must stay. start_quiet sets
    // kill_on_close, so it does not outlive the test.
    Child running = start_quiet({"sleep", "60000"});
    std::uint32_t self = qv::os::testing::this_process_id();

    std::vector<std::string> removed = {
        qv::base::format(".history.json.{}.0.tmp", dead_pid),
        qv::base::format(".history.json.{}.7.tmp", self),  // this process, no writer busy with it
    };
    // Mostly near misses of the unique form. With a dead process 4242, .history.json.4242.0.tmp
    // goes, but the same without the counter, with x before the number or without the leading dot
    // stays, as does the file of another target.
    std::vector<std::string> kept = {
        "history.json",
        qv::base::format(".history.json.{}.3.tmp", running.pid()),  // its writer still runs
        qv::base::format(".layout.json.{}.0.tmp", dead_pid),        // another target's
        ".history.json.tmp",                                        // not a unique name
        qv::base::format(".history.json.{}.tmp", dead_pid),
        qv::base::format(".history.json.x{}.1.tmp", dead_pid),
        qv::base::format("history.json.{}.1.tmp", dead_pid),
    };
    for (const auto& name : removed)
        qv::testing::write_file(dir / name, "left over");
    for (const auto& name : kept) {
        // The target already holds its own text and is only in the list for the comparison below.
        if (name != "history.json") qv::testing::write_file(dir / name, "not ours to remove");
    }

    ASSERT_TRUE(qv::os::remove_leftover_temporaries(target));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>(kept.begin(), kept.end()));
}

TEST(LeftoverTemporaries, KeepsThoseOfWritersInThisProcessForATargetWithoutFolder) {
    TempDir dir;
    // The current folder belongs to the whole process. The member initializer notes it before the
    // change below, and as restore is declared after dir it is destroyed first, so the process has
    // left the temporary folder by the time dir goes.
    struct Restore {
        fs::path folder = fs::current_path();
        ~Restore() { fs::current_path(folder); }
    } restore;
    fs::current_path(dir.path());
    const fs::path target = "history.json";

    std::atomic<bool> writing{true};
    std::atomic<int> failed_writes{0};
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i) {
            auto r = qv::os::replace_file(target, qv::os::testing::make_replace_record(1, i % 3));
            if (!r && failed_writes++ == 0) ADD_FAILURE() << r.error().message;
        }
        writing = false;
    });
    // The cleanup runs again and again while the writer is busy. If it took away a temporary in
    // use, the writer's replacement would fail and be counted.
    while (writing)
        EXPECT_TRUE(qv::os::remove_leftover_temporaries(target));
    writer.join();
    EXPECT_EQ(failed_writes.load(), 0);
}

TEST(NewFile, IsCreatedOnceAndNeverReplacesWhatIsThere) {
    TempDir dir;
    ASSERT_TRUE(qv::os::create_new_file(dir / "a.txt", "first"));
    EXPECT_EQ(qv::testing::read_file(dir / "a.txt"), "first");
    EXPECT_FALSE(qv::os::create_new_file(dir / "a.txt", "second"));
    EXPECT_EQ(qv::testing::read_file(dir / "a.txt"), "first");
    fs::create_directory(dir / "folder");
    // A folder holding the name and a parent that does not exist both make the call fail; an empty
    // text still makes a file.
    EXPECT_FALSE(qv::os::create_new_file(dir / "folder", "x"));
    EXPECT_FALSE(qv::os::create_new_file(dir / "missing" / "a.txt", "x"));
    ASSERT_TRUE(qv::os::create_new_file(dir / "empty", ""));
    EXPECT_EQ(qv::testing::read_file(dir / "empty"), "");
}

TEST(ReadFile, TellsAMissingFileFromAnUnreadableOne) {
    TempDir dir;
    // The length is given because a string built from the literal alone would end at the NUL,
    // after one byte.
    qv::testing::write_file(dir / "present", std::string("a\0b\n", 4));

    auto present = qv::os::read_file_if_exists(dir / "present");
    ASSERT_TRUE(present);
    ASSERT_TRUE(present->has_value());
    EXPECT_EQ(**present, std::string("a\0b\n", 4));

    // A missing file is a success without a value, also when its folder is missing. The plain
    // read_file below turns it into an error.
    auto missing = qv::os::read_file_if_exists(dir / "missing");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    auto missing_in_missing_folder = qv::os::read_file_if_exists(dir / "no" / "missing");
    ASSERT_TRUE(missing_in_missing_folder);
    EXPECT_FALSE(missing_in_missing_folder->has_value());

    auto missing_plain = qv::os::read_file(dir / "missing");
    ASSERT_FALSE(missing_plain);
    EXPECT_NE(missing_plain.error().message.find("(os error "), std::string::npos);

    // A folder where a file should be is an error, not a missing file.
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(qv::os::read_file_if_exists(dir / "folder"));
}

TEST(MoveAside, MovesOnlyAFileThatStillHoldsWhatWasRead) {
    struct Case {
        const char* name;
        std::optional<std::string> on_disk;  // at the old name when the move is asked for
        bool moved;
    };
    const std::string read = "[} torn";
    // read has 7 bytes and so has the text of the replacing writer, so comparing sizes is not
    // enough. The grown text begins with read, so neither is comparing the first 7 bytes.
    const Case cases[] = {
        {"unchanged", read, true},
        {"replaced by a writer", std::string("[] good"), false},
        {"grown since", read + " and more", false},
        {"emptied", std::string(), false},
        {"gone", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path from = dir / "history.json";
        const fs::path to = dir / "history.json.unreadable-1";
        if (c.on_disk) qv::testing::write_file(from, *c.on_disk);
        auto moved = qv::os::move_aside_if_unchanged(from, to, read);
        // Not moving is no error: in each case, even with the file gone, the call succeeds and the
        // value tells whether it moved.
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(*moved, c.moved);
        if (c.moved) {
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"history.json.unreadable-1"});
            EXPECT_EQ(qv::testing::read_file(to), read);
        } else if (c.on_disk) {
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"history.json"});
            EXPECT_EQ(qv::testing::read_file(from), *c.on_disk);
        } else {
            EXPECT_TRUE(names_in(dir.path()).empty());
        }
    }
}

TEST(MoveAside, NeverReplacesWhatHasTheNewName) {
    TempDir dir;
    qv::testing::write_file(dir / "history.json", "[} torn");
    qv::testing::write_file(dir / "history.json.unreadable-1", "kept earlier");
    auto moved = qv::os::move_aside_if_unchanged(dir / "history.json", dir / "history.json.unreadable-1", "[} torn");
    // A taken new name is a failed call, unlike the changed file above, which gives success with
    // false.
    EXPECT_FALSE(moved);
    EXPECT_EQ(qv::testing::read_file(dir / "history.json"), "[} torn");
    EXPECT_EQ(qv::testing::read_file(dir / "history.json.unreadable-1"), "kept earlier");
}

TEST(LockFile, IsExclusiveWithinAndAcrossProcesses) {
    TempDir dir;
    fs::path path = dir / "tolvane.lock";
    qv::testing::write_file(path, "kept");
    {
        auto first = qv::os::LockFile::try_lock(path);
        ASSERT_TRUE(first) << first.error().message;
        ASSERT_TRUE(first->has_value());

        // A second attempt in the same process must be turned away too, which a lock owned by the
        // process, such as a POSIX record lock, would not do.
        auto second = qv::os::LockFile::try_lock(path);
        ASSERT_TRUE(second) << second.error().message;
        EXPECT_FALSE(second->has_value());
        Child other = start_quiet({"lock", utf8(path)});
        EXPECT_EQ(exit_code(other), qv::os::testing::lock_held);
    }
    // Leaving the block has released the lock, so the same request now succeeds.
    Child later = start_quiet({"lock", utf8(path)});
    EXPECT_EQ(exit_code(later), 0);
    // The file is opened, never truncated.
    EXPECT_EQ(qv::testing::read_file(path), "kept");
}

// So that no child, however it is started, keeps the lock alive.
TEST(LockFile, IsNotInheritable) {
    TempDir dir;
    auto before = qv::os::testing::inheritable_handles();
    auto lock = qv::os::LockFile::try_lock(dir / "tolvane.lock");
    ASSERT_TRUE(lock && lock->has_value());
    // The lock is still open here, so its descriptor or handle would show up in the second list if
    // a child could inherit it.
    EXPECT_EQ(qv::os::testing::inheritable_handles(), before);
}

TEST(LockFile, UnopenableFileIsAnError) {
    TempDir dir;
    auto lock = qv::os::LockFile::try_lock(dir / "missing" / "tolvane.lock");
    // A file that cannot be opened is an error, not the empty optional, which means that the lock
    // is held elsewhere.
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().message.find("(os error "), std::string::npos);
}

TEST(PrivateDir, CreatesTheFolderAndItsParentsAndAcceptsItAgain) {
    TempDir dir;
    fs::path run = dir / "tolvane" / "run";
    ASSERT_TRUE(qv::os::create_private_dir(run));
    EXPECT_TRUE(fs::is_directory(run));
    qv::testing::write_file(run / "tolvane.lock", "");
    // A folder already there is a success and keeps its contents.
    EXPECT_TRUE(qv::os::create_private_dir(run));
    EXPECT_TRUE(fs::exists(run / "tolvane.lock"));
}

TEST(PrivateDir, RefusesAFileInTheWay) {
    TempDir dir;
    qv::testing::write_file(dir / "run", "");
    auto result = qv::os::create_private_dir(dir / "run");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "a file that is not a folder is in the way");
}

// Returns an empty set for an empty folder, a missing one and, after a recorded failure, an
// unreadable one. A test that must tell these apart has to ask folder_entry_names itself, as the
// next one does.
std::set<std::string> entry_names_of(const fs::path& folder) {
    std::set<std::string> names;
    auto listed = qv::os::folder_entry_names(folder);
    EXPECT_TRUE(listed) << listed.error().message;
    if (listed && *listed) {
        for (const fs::path& name : **listed)
            names.insert(qv::os::path_text(name));
    }
    return names;
}

TEST(FolderEntries, NamesWhatIsInAFolderAndNothingForNoFolder) {
    TempDir dir;
    qv::testing::write_file(dir / "file.txt", "x");
    fs::create_directory(dir / "sub");
    EXPECT_EQ(entry_names_of(dir.path()), (std::set<std::string>{"file.txt", "sub"}));
    EXPECT_EQ(entry_names_of(dir / "sub"), std::set<std::string>{});
    auto missing = qv::os::folder_entry_names(dir / "missing");
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_FALSE(*missing);
    // A file is not a missing folder: asking for its entries is an error.
    EXPECT_FALSE(qv::os::folder_entry_names(dir / "file.txt"));
}

// Past 260 characters: the programs are long-path aware on Windows, so nothing of our own
// may cut a path to fit a fixed buffer on the way to the system, nor list a folder through
// the C runtime's reading, which cuts it. (Wine takes such paths whatever the manifest
// says, so this checks our calls, not the declaration.)
TEST(LongPaths, EveryFileCallTakesAPathPast260Characters) {
    TempDir dir;
    fs::path folder = dir.path();
    // Six names of 50 characters with their separators add 306 to the temporary folder's path,
    // while each name stays below the usual limit of 255.
    for (char c : std::string("abcdef"))
        folder /= std::string(50, c);
    ASSERT_GT(folder.native().size(), 300u);
    ASSERT_TRUE(qv::os::create_private_dir(folder));
    EXPECT_EQ(qv::os::entry_kind(folder).value(), qv::os::EntryKind::folder);

    const fs::path settings = folder / "settings.toml";
    // The first round creates the file and the second replaces it, each with its own choice of
    // temporary.
    for (const char* temporary : {"", ".settings.toml.tmp"}) {
        qv::os::ReplaceOptions options;
        options.temporary_name = temporary;
        ASSERT_TRUE(qv::os::replace_file(settings, "version = 1\n", options)) << temporary;
    }
    EXPECT_EQ(qv::os::read_file(settings).value(), "version = 1\n");
    EXPECT_EQ(qv::os::read_file_if_exists(settings).value(), "version = 1\n");
    EXPECT_EQ(qv::os::file_size(settings).value(), 12u);
    auto file = qv::os::File::open_read(settings);
    ASSERT_TRUE(file) << file.error().message;
    // Room for exactly the 7 bytes of the first word and no terminator, so the string below is
    // built with its length.
    char head[7] = {};
    EXPECT_EQ(file->read(head, sizeof head).value(), sizeof head);
    EXPECT_EQ(std::string(head, sizeof head), "version");
    EXPECT_TRUE(file->close());

    // A temporary that a writer which is gone left there is found and removed.
    std::uint32_t dead_pid = 0;
    {
        Child finished = start_quiet({"exit", "0"});
        dead_pid = finished.pid();
        ASSERT_EQ(exit_code(finished), 0);
    }
    qv::testing::write_file(folder / qv::base::format(".settings.toml.{}.0.tmp", dead_pid), "left over");
    EXPECT_TRUE(qv::os::remove_leftover_temporaries(settings));

    ASSERT_TRUE(qv::os::create_new_file(folder / "entry.txt", "text"));
    ASSERT_TRUE(qv::os::create_private_file(folder / "token", "secret"));
    EXPECT_EQ(qv::os::read_file(folder / "token").value(), "secret");
    auto lock = qv::os::LockFile::try_lock(folder / "tolvane.lock");
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_TRUE(lock->has_value());
    EXPECT_TRUE(
        qv::os::move_aside_if_unchanged(settings, folder / "settings.toml.old", "version = 1\n").value());
    // settings.toml is gone because it was moved aside, and neither the temporaries of the
    // replacements nor the leftover of the dead process may remain.
    EXPECT_EQ(entry_names_of(folder),
              (std::set<std::string>{"entry.txt", "settings.toml.old", "token", "tolvane.lock"}));
    // The lock is given up before the tree is removed, as Windows can refuse to delete a file that
    // is still open.
    lock->reset();
    // This is the first of the six nested names, so the whole chain goes with it.
    auto removed = qv::os::remove_tree(dir / std::string(50, 'a'));
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_FALSE(fs::exists(dir / std::string(50, 'a')));
}

}  // namespace
