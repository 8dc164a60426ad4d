// Start at sign-in over the in-memory registry: the command and the key path, each operation
// on the Run value with what it answers, writes and leaves (failed opens, writes and deletes
// included), registry codes shown as HRESULTs, and Linux saying it has no Run key.

#include "qv-config/autostart.h"

#include "qv-testing/scoped_env.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using qv::os::FakeRegistry;
using qv::os::RegistryRoot;
using qv::os::RegistryValue;

// Runs the autostart functions against a FakeRegistry, mostly through one table: a case prepares
// the registry, runs one operation, and has its answer, the value left, the write count and the
// key's presence compared. The functions take the key path from QV_RUN_KEY, so tests that depend
// on the path set or clear that variable first. Expected values are read straight from the fake,
// not through the functions under test. The remaining tests cover the command text, a replaced key
// path, error texts and the answers outside Windows.
constexpr const char* run_key_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* tolvane_exe = "C:\\Apps\\Tolvane\\tolvane.exe";
constexpr const char* autostart_command_line = "\"C:\\Apps\\Tolvane\\tolvane.exe\" --background";

RegistryValue text_value(const char* text) {
    return qv::os::registry_text_value(text);
}

RegistryValue dword_value() {
    // The number 1 as four little-endian bytes. The length is given because the string would
    // otherwise end at the first zero byte.
    return RegistryValue{qv::os::reg_dword, std::string("\x01\x00\x00\x00", 4)};
}

// Gives nullopt when the value is absent, which lets a case state "nothing left" as its expected
// result.
std::optional<RegistryValue> run_value(const FakeRegistry& registry, const char* key = run_key_path) {
    return registry.get(RegistryRoot::current_user, key, "Tolvane");
}

}  // namespace

TEST(Autostart, CommandAndLocation) {
    EXPECT_EQ(qv::config::build_autostart_command(tolvane_exe), autostart_command_line);
    // Quote characters inside the path are dropped, since one of them would close the quoted
    // program path early. Both spellings therefore give the same command.
    EXPECT_EQ(qv::config::build_autostart_command("C:\\Apps\\Tol\"vane\\tolvane\".exe"),
              autostart_command_line);
    {
        qv::testing::ScopedEnv env("QV_RUN_KEY", std::nullopt);
        EXPECT_EQ(qv::config::format_autostart_location(),
                  "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Tolvane");
    }
    {
        // An empty variable counts as unset, so the standard key path is used.
        qv::testing::ScopedEnv env("QV_RUN_KEY", "");
        EXPECT_EQ(qv::config::autostart_key_path(), run_key_path);
    }
    qv::testing::ScopedEnv env("QV_RUN_KEY", "Software\\TolvaneTest\\Run");
    EXPECT_EQ(qv::config::format_autostart_location(),
              "HKEY_CURRENT_USER\\Software\\TolvaneTest\\Run\\Tolvane");
}

// Each case: the registry before, one operation, what it answers and what is left.
TEST(Autostart, OperationsOnTheValue) {
    // A QV_RUN_KEY in the tester's own environment would send the operations to another key than
    // the one the cases look at.
    qv::testing::ScopedEnv env("QV_RUN_KEY", std::nullopt);
    struct Case {
        const char* name;
        std::function<void(FakeRegistry&)> before;
        std::function<std::string(FakeRegistry&)> run;  // the answer as text
        std::string answer;
        std::optional<RegistryValue> after;
        // Counts what the operation itself changed: a removal is 1, a failed write or delete is 0,
        // and values placed by the setup are not included.
        int writes;
        // False for the cases where the key does not exist beforehand and the operation must not
        // create it.
        bool key_after = true;
    };
    auto enable = [](FakeRegistry& r) {
        auto done = qv::config::enable_autostart(tolvane_exe, r);
        return done ? std::string("ok") : done.error().message;
    };
    // Success carries a bool, true when a value was removed and false when there was nothing to
    // remove, so the answer has three forms.
    auto disable = [](FakeRegistry& r) {
        auto done = qv::config::disable_autostart(r);
        return done ? std::string(*done ? "true" : "false") : done.error().message;
    };
    auto query = [](FakeRegistry& r) { return std::string(qv::config::query_autostart(r) ? "on" : "off"); };
    // The returned function holds its own copy of the value, because it runs long after this call
    // has ended.
    auto with = [](RegistryValue v) {
        return [v](FakeRegistry& r) { r.set(RegistryRoot::current_user, run_key_path, "Tolvane", v); };
    };
    auto nothing = [](FakeRegistry&) {};
    // Built by the same function the operations' errors are compared with, so the cases hold
    // whether or not the system adds its own wording to code 5.
    const std::string denied = qv::config::make_registry_error(5).message;
    // On and removable follow the value's type and not its command: any readable text counts, so
    // another program's path is on and can be removed, while a number is off and stays. The bytes
    // 00 D8 form the unit 0xD800, half of a surrogate pair, which makes that text unreadable.
    const Case cases[] = {
        {"enable creates the key and the value", nothing, enable, "ok", text_value(autostart_command_line),
         1},
        {"enable again does not write", with(text_value(autostart_command_line)), enable, "ok",
         text_value(autostart_command_line), 0},
        {"enable replaces another command", with(text_value("\"D:\\old.exe\"")), enable, "ok",
         text_value(autostart_command_line), 1},
        {"enable turns a number into text", with(dword_value()), enable, "ok",
         text_value(autostart_command_line), 1},
        {"another command counts as on", with(text_value("\"D:\\old.exe\"")), query, "on",
         text_value("\"D:\\old.exe\""), 0},
        {"an expandable text counts as on", with(RegistryValue{qv::os::reg_expand_sz, text_value("x").bytes}),
         query, "on", RegistryValue{qv::os::reg_expand_sz, text_value("x").bytes}, 0},
        {"a number is off", with(dword_value()), query, "off", dword_value(), 0},
        {"a text that is not UTF-16 is off", with(RegistryValue{qv::os::reg_sz, std::string("\x00\xD8", 2)}),
         query, "off", RegistryValue{qv::os::reg_sz, std::string("\x00\xD8", 2)}, 0},
        {"no key is off", nothing, query, "off", std::nullopt, 0, false},
        {"disable removes another command", with(text_value("\"D:\\old.exe\"")), disable, "true",
         std::nullopt, 1},
        {"disable leaves a number", with(dword_value()), disable, "false", dword_value(), 0},
        {"disable without the key creates nothing", nothing, disable, "false", std::nullopt, 0, false},
        {"disable without the value",
         [](FakeRegistry& r) { r.set(RegistryRoot::current_user, run_key_path, "Other", text_value("x")); },
         disable, "false", std::nullopt, 0},
        {"a failed write keeps the old value",
         [](FakeRegistry& r) {
             r.set(RegistryRoot::current_user, run_key_path, "Tolvane", text_value("old"));
             r.fail_writes(5);
         },
         enable, denied, text_value("old"), 0},
        {"a failed delete keeps the value",
         [](FakeRegistry& r) {
             r.set(RegistryRoot::current_user, run_key_path, "Tolvane", text_value("old"));
             r.fail_deletes(5);
         },
         disable, denied, text_value("old"), 0},
        {"enable reports a key it cannot open", [](FakeRegistry& r) { r.fail_opens(5); }, enable, denied,
         std::nullopt, 0, false},
        {"disable reads an unopenable key as nothing to remove", [](FakeRegistry& r) { r.fail_opens(5); },
         disable, "false", std::nullopt, 0, false},
        {"disable reports a key it cannot write while the value is there",
         [](FakeRegistry& r) {
             r.set(RegistryRoot::current_user, run_key_path, "Tolvane", text_value("old"));
             // Only opening for writing fails, so the value can still be seen. Something is there
             // to remove, so the failure must be reported.
             r.fail_writable_opens(5);
         },
         disable, denied, text_value("old"), 0},
        {"disable with a key it cannot write and no value in it",
         [](FakeRegistry& r) {
             r.set(RegistryRoot::current_user, run_key_path, "Other", text_value("x"));
             // The same failure with no "Tolvane" value answers "false". Disabling must therefore
             // look for the value before a refused write access counts as an error.
             r.fail_writable_opens(5);
         },
         disable, "false", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry for each case, so neither values nor arranged failures carry over to the
        // next.
        FakeRegistry registry;
        c.before(registry);
        EXPECT_EQ(c.run(registry), c.answer);
        EXPECT_EQ(run_value(registry), c.after);
        EXPECT_EQ(registry.writes(), c.writes);
        EXPECT_EQ(registry.has_key(RegistryRoot::current_user, run_key_path), c.key_after);
    }
}

TEST(Autostart, AnotherKeyPathIsUsedByEveryOperation) {
    qv::testing::ScopedEnv env("QV_RUN_KEY", "Software\\TolvaneTest\\Run");
    FakeRegistry registry;
    ASSERT_TRUE(qv::config::enable_autostart(tolvane_exe, registry));
    // The standard key must stay untouched when another path is set.
    EXPECT_FALSE(registry.has_key(RegistryRoot::current_user, run_key_path));
    EXPECT_EQ(run_value(registry, "Software\\TolvaneTest\\Run"), text_value(autostart_command_line));
    EXPECT_TRUE(qv::config::query_autostart(registry));
    // Equal to true only if the call succeeded and also removed the value.
    EXPECT_EQ(qv::config::disable_autostart(registry), true);
    EXPECT_EQ(run_value(registry, "Software\\TolvaneTest\\Run"), std::nullopt);
}

TEST(Autostart, RegistryErrorsNameTheCodeAsAnHresult) {
    // A plain code keeps its low 16 bits below 0x8007, so 0x12345 becomes 0x80072345. A code that
    // already has the top bit set passes unchanged, and 0 stays 0.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {5, "0x80070005"},          {2, "0x80070002"},          {0x12345, "0x80072345"},
        {0x80070005, "0x80070005"}, {0x8007000E, "0x8007000E"}, {0, "0x00000000"},
    };
    for (const auto& [code, hex] : cases) {
        SCOPED_TRACE(hex);
        // The system's message in front where it has one (Windows), the code alone where not.
        const std::string text = qv::config::make_registry_error(code).message;
        // Accepts the code alone, or any system message that ends with the code in parentheses.
        EXPECT_TRUE(text == hex || text.ends_with(std::string(" (") + hex + ")")) << text;
    }
}

#ifndef _WIN32
TEST(Autostart, LinuxSaysItHasNoRunKey) {
    // No registry is passed here, so these calls use the platform's own answer and not the fake.
    EXPECT_FALSE(qv::config::query_autostart());
    auto enabled = qv::config::enable_autostart(tolvane_exe);
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message, "start at sign-in is not available on Linux");
    auto disabled = qv::config::disable_autostart();
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error().message, "start at sign-in is not available on Linux");
    EXPECT_EQ(qv::config::make_registry_error(5).message, "0x80070005");
}
#endif
