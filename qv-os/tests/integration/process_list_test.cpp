// The process snapshot, with a child of ours in it, and the running parents of a child and
// a grandchild of ours.

#include "qv-os/process_list.h"

#include "child_program.h"
#include "qv-os/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using qv::os::ProcessEntry;

const ProcessEntry* find(const std::vector<ProcessEntry>& list, std::uint32_t pid) {
    auto it = std::find_if(list.begin(), list.end(), [&](const ProcessEntry& e) { return e.pid == pid; });
    return it == list.end() ? nullptr : &*it;
}

// The child's file name is longer than the 15 bytes that Linux keeps of a command name:
// the snapshot still gives it whole.
TEST(ProcessList, NamesAChildOfOursWholeWithItsParent) {
    qv::os::Child child = qv::os::testing::start_quiet({"sleep", "20000"});
    auto list = qv::os::list_processes();
    ASSERT_TRUE(list) << list.error().message;
    const ProcessEntry* entry = find(*list, child.pid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->parent_pid, qv::os::current_process_id());
    EXPECT_EQ(entry->name, qv::os::testing::child_program().filename().string());
    const ProcessEntry* self = find(*list, qv::os::current_process_id());
    ASSERT_NE(self, nullptr);
    auto program = qv::os::program_path();
    ASSERT_TRUE(program);
    EXPECT_EQ(self->name, program->filename().string());
}

// A child that starts a grandchild: both descend from this process through their running
// parents, until the child ends and leaves the grandchild to nobody of ours.
TEST(ProcessList, LineageRunsThroughTheRunningParents) {
    auto job = qv::os::Job::create();
    ASSERT_TRUE(job) << job.error().message;
    qv::os::Command command = qv::os::testing::child_command({"grandchild", "60000"});
    command.job = &*job;
    qv::os::Child child = qv::os::testing::start(command);
    auto out = child.take_stdout();
    ASSERT_TRUE(out);
    std::string line;
    for (char c = 0; c != '\n';) {
        auto n = out->read({&c, 1});
        ASSERT_TRUE(n && *n == 1) << "no pid from the child";
        line += c;
    }
    const auto grandchild = static_cast<std::uint32_t>(std::stoul(line));
    const std::uint32_t self = qv::os::current_process_id();

    EXPECT_EQ(qv::os::running_parent(child.pid()), self);
    EXPECT_EQ(qv::os::running_parent(grandchild), child.pid());
    EXPECT_TRUE(qv::os::descends_from(grandchild, self));
    EXPECT_TRUE(qv::os::descends_from(grandchild, child.pid()));
    EXPECT_TRUE(qv::os::descends_from(child.pid(), child.pid()));
    EXPECT_FALSE(qv::os::descends_from(child.pid(), grandchild));
    EXPECT_FALSE(qv::os::descends_from(self, child.pid()));

    ASSERT_TRUE(child.kill());
    ASSERT_TRUE(child.wait());
    EXPECT_NE(qv::os::running_parent(grandchild), child.pid());
    // On Linux init (id 1) adopts the orphan; it is nobody's running parent.
    EXPECT_NE(qv::os::running_parent(grandchild), std::optional<std::uint32_t>(1));
    EXPECT_FALSE(qv::os::descends_from(grandchild, self));
    EXPECT_TRUE(job->terminate());
}

}  // namespace
