// The process snapshot, with a child of ours in it.

#include "qv-os/process_list.h"

#include "child_program.h"
#include "qv-os/machine.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
