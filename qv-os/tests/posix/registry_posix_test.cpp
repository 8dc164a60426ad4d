// On Linux every registry read says there is no registry; the roots keep their short names.

#include "qv-os/registry.h"

#include <gtest/gtest.h>

namespace {

using qv::os::RegistryRoot;

// Calls four registry reads across both roots and expects one fixed error text from each of them,
// while the root names still come back in their short form.
TEST(RegistryPosix, EveryReadSaysThereIsNoRegistry) {
    const std::string text = "there is no registry on this system";
    auto key = qv::os::RegistryKey::open(RegistryRoot::local_machine, "SOFTWARE");
    // ASSERT, not EXPECT: the test ends here if a key opens, so error() below is taken only from a
    // failed result.
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message, text);
    EXPECT_EQ(qv::os::read_registry_string(RegistryRoot::current_user, "Software\\x", "v").error().message,
              text);
    EXPECT_EQ(qv::os::read_registry_dword(RegistryRoot::local_machine, "SOFTWARE", "v").error().message,
              text);
    EXPECT_EQ(qv::os::registry_sub_keys(RegistryRoot::local_machine, "SOFTWARE").error().message, text);
    EXPECT_EQ(qv::os::registry_root_name(RegistryRoot::local_machine), "HKLM");
    EXPECT_EQ(qv::os::registry_root_name(RegistryRoot::current_user), "HKCU");
}

}  // namespace
