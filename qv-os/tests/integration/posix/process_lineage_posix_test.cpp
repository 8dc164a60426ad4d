// The running parent of a process whose command name looks like the rest of its stat line.

#include "qv-os/process_list.h"

#include "../child_program.h"
#include "qv-os/machine.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A program picks its own command name: this one reads as if init (id 1) had started it,
// were the stat line cut at the first closing parenthesis. Its parent is still this
// process, and it still descends from it.
TEST(ProcessLineage, ACommandNameCannotForgeTheParent) {
    namespace fs = std::filesystem;
    qv::testing::TempDir dir;
    const fs::path program = dir.path() / "q) S 1 1 1 (q";
    fs::copy_file(qv::os::testing::child_program(), program);
    fs::permissions(program, fs::perms::owner_all);
    qv::os::Command command = qv::os::testing::child_command({"sleep", "20000"});
    command.program = program;
    command.std_out = qv::os::Stdio::null();
    command.kill_on_close = true;
    qv::os::Child child = qv::os::testing::start(command);
    const std::uint32_t self = qv::os::current_process_id();

    EXPECT_EQ(qv::os::running_parent(child.pid()), self);
    EXPECT_TRUE(qv::os::descends_from(child.pid(), self));
    auto list = qv::os::list_processes();
    ASSERT_TRUE(list) << list.error().message;
    bool listed = false;
    for (const qv::os::ProcessEntry& entry : *list) {
        if (entry.pid != child.pid()) continue;
        listed = true;
        EXPECT_EQ(entry.parent_pid, self);
    }
    EXPECT_TRUE(listed);
}

}  // namespace
