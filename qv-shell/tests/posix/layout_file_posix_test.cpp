// layout.json on POSIX, watched with inotify: the file appears only through the rename
// of its temporary, and a link under the temporary name is never followed.

#include "tabs/layout_file.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qv::shell {
namespace {

namespace fs = std::filesystem;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

const proto::SavedLayout saved_layout{1, 0, {{proto::SavedPane{"shell"}}}};

// What happened to the names in a folder, as "create name", "moved_to name", ...
std::vector<std::string> drain_events(int fd) {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor must be non-blocking: once the queue is empty, read returns -1 and the
        // loop ends, where a blocking one would hang the test.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* at = buffer; at < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            // The kernel pads the name with null bytes, so it is read as a C string; len is 0 when
            // the event is about the watched folder itself.
            std::string name = event->len ? event->name : "";
            if (event->mask & IN_CREATE) events.push_back("create " + name);
            if (event->mask & IN_MOVED_TO) events.push_back("moved_to " + name);
            if (event->mask & IN_MODIFY) events.push_back("modify " + name);
            // Records vary in size: len counts the name with its padding, so this step lands on
            // the next header.
            at += sizeof(inotify_event) + event->len;
        }
    }
    return events;
}

TEST(LayoutFilePosix, TheFileComesIntoBeingOnlyThroughTheRename) {
    TempDir dir;
    fs::path folder = dir / "tolvane";
    fs::create_directory(folder);
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The watch must be in place before the save, since inotify reports only what happens
    // afterwards.
    ASSERT_GE(::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY), 0);

    ASSERT_TRUE(save_layout(saved_layout, folder / "layout.json"));
    std::vector<std::string> events = drain_events(fd);
    ::close(fd);

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "create .layout.json.tmp");
    EXPECT_EQ(events.back(), "moved_to layout.json");
    for (const std::string& e : events) {
        // The leading space makes the whole name match, so "create layout.json" or "modify
        // layout.json", signs of a direct write, would fail here.
        EXPECT_TRUE(e.ends_with(" .layout.json.tmp") || e == "moved_to layout.json") << e;
    }
}

TEST(LayoutFilePosix, ALinkUnderTheTemporaryNameIsNeverFollowed) {
    TempDir dir;
    fs::path other = dir / "other.txt";
    write_file(other, "not yours");
    fs::create_symlink(other, dir / ".layout.json.tmp");

    auto saved = save_layout(saved_layout, dir / "layout.json");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read_file(other), "not yours");
    EXPECT_EQ(load_layout(dir / "layout.json"), saved_layout);
    // symlink_status examines the name itself, so a leftover link would count even if its target
    // were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".layout.json.tmp")));
}

}  // namespace
}  // namespace qv::shell
