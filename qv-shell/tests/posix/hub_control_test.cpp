// The connector hub control against the fake hub program (qv-fake-hub through the
// program path, as QV_HUB_BIN gives it), which binds the hub socket of its folders.
#include "agents/hub_control.h"

#include "qv-base/json_writer.h"
#include "qv-config/dirs.h"
#include "qv-config/settings_file.h"
#include "qv-config/settings_writer.h"
#include "qv-os/machine.h"
#include "../switches_support.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace hub_control_test {

using namespace qv;
using namespace std::chrono_literals;
using base::json::Value;

// Drives the hub's start, stop and request functions against a real child program, which takes its
// replies from a scenario file and logs its starts and the lines it receives. The fixture's
// HubControl holds the child; hub_operation answers protocol requests and connectors_hub_operation
// runs the connector commands. The on/off switch is kept in the settings file, so it is checked on
// disk apart from whether the program runs. Later tests run starts, stops and refreshes at once
// and set their order with the spawned hook, which runs between starting the program and storing
// it, and with the start and settings locks.
std::string json_text(const Value& value) {
    return base::json::write(value).value_or("?");
}

// The environment is set here, before a test can start the hub, because the child program takes
// its folders and log paths from it.
struct HubControlTest : ::testing::Test {
    HubControlTest() {
        std::filesystem::create_directories(tmp / "run");
        env.set("QV_RUNTIME_DIR", (tmp / "run").string());
        env.set("FAKE_HUB_LOG", (tmp / "hub.log").string());
        env.set("FAKE_HUB_STARTS", (tmp / "starts").string());
        env.set("FAKE_HUB_SCENARIO", (tmp / "scenario.json").string());
        hub.dirs = {tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
        hub.program = qv::testing::program_dir() / "qv-fake-hub";
        // Short waits keep the failing cases quick. Tests refer to two of them by name:
        // waits.start, the time allowed for the first answer, and waits.exit, the time a stop
        // gives the program to leave.
        hub.waits = {300ms, 2s, 500ms, 3s, 500ms, 10ms};
    }
    // The scenario goes first, so that a hub told to ignore shutdown or to answer late is back to
    // its normal behaviour when stop_hub reaches it. Stopping is also fine when the test left
    // nothing running.
    ~HubControlTest() override {
        std::filesystem::remove(tmp / "scenario.json");
        shell::stop_hub(hub);
    }
    // May be called while the hub runs: the fake program follows the new file from its next
    // command on, which several tests use to change replies without a restart.
    void scenario(std::string_view json) { qv::testing::write_file(tmp / "scenario.json", json); }
    void settings(std::string_view toml) {
        std::filesystem::create_directories(tmp / "config/tolvane");
        qv::testing::write_file(tmp / "config/tolvane/settings.toml", toml);
    }
    // Reads the switch through the real loader. A load error fails the test by itself, so the
    // false returned with it cannot pass for a switch that is off.
    bool enabled_on_disk() {
        auto loaded = config::load_user_settings(hub.dirs);
        EXPECT_TRUE(loaded);
        return loaded && loaded->settings.hub.enabled;
    }
    // A file that does not exist yet gives no lines, so a test can poll a log before the program
    // has written to it.
    std::vector<std::string> lines(std::string_view file) {
        if (!std::filesystem::exists(tmp / file)) return {};
        return qv::testing::split_lines(qv::testing::read_file(tmp / file));
    }
    // The last argument is the refusal for requests that change access; it comes back behind a
    // prefix, as in "revoking: refused: nobody". An empty result means that the request is not one
    // for the hub.
    std::optional<proto::Response> ask(const proto::Request& request) {
        return shell::hub_operation(hub, request, "refused: nobody");
    }

    // Members are destroyed in reverse order: the hub control first, then the environment, and
    // last the folder that both refer to.
    qv::testing::TempDir tmp;
    qv::testing::ScopedEnv env;
    shell::HubControl hub;
};

TEST(HubProgram, IsFoundFromTheVariableThenBesideTheProgramThenByName) {
    qv::testing::TempDir tmp;
    std::filesystem::create_directories(tmp / "bin");
    qv::testing::write_file(tmp / "bin/qv-hub", "");
    // Keeps an unset variable apart from an empty one: nullopt leaves the name out of the table,
    // while "" enters it with no text.
    auto hub_bin = [](std::optional<std::string> value) {
        shell::testing::EnvTable vars;
        if (value) vars["QV_HUB_BIN"] = *value;
        return shell::testing::switches_of(vars).hub_bin;
    };
    // This path does not exist and is still returned, so the variable is taken at its word and a
    // wrong path shows up at the start.
    EXPECT_EQ(shell::locate_hub_program(tmp / "bin/tolvane", hub_bin("/nowhere/qv-hub")),
              std::filesystem::path("/nowhere/qv-hub"));
    // An empty value counts as unset, and the search goes on to the program's own folder:
    // bin/tolvane leads to bin/qv-hub.
    EXPECT_EQ(shell::locate_hub_program(tmp / "bin/tolvane", hub_bin("")), tmp / "bin/qv-hub");
    EXPECT_EQ(shell::locate_hub_program(tmp / "elsewhere/tolvane", hub_bin(std::nullopt)),
              std::filesystem::path("qv-hub"));
}

TEST_F(HubControlTest, StartsOnceWithServeAndItsParentThenStopsWithShutdown) {
    ASSERT_TRUE(shell::start_hub(hub));
    EXPECT_EQ(lines("starts"),
              std::vector<std::string>{"serve parent=" + std::to_string(os::current_process_id())});
    EXPECT_TRUE(shell::hub_runs(hub));
    ASSERT_TRUE(hub.child);
    // Kept for the second start below: the same pid and a single start line show that the running
    // child was left in place.
    const std::uint32_t pid = hub.child->pid();
    ASSERT_TRUE(shell::start_hub(hub));  // it runs: not started again
    ASSERT_TRUE(hub.child);
    EXPECT_EQ(hub.child->pid(), pid);
    EXPECT_EQ(lines("starts").size(), 1u);

    shell::stop_hub(hub);
    EXPECT_FALSE(hub.child);
    EXPECT_FALSE(shell::hub_runs(hub));
    // The two ends of the log show the protocol: start_hub begins with a ping to see whether a hub
    // already answers, and stop_hub ends with a shutdown.
    EXPECT_EQ(lines("hub.log").back(), R"({"cmd":"shutdown"})");
    EXPECT_EQ(lines("hub.log").front(), R"({"cmd":"ping"})");
}

TEST_F(HubControlTest, StartFailuresSayWhy) {
    hub.program = tmp / "missing-hub";
    auto missing = shell::start_hub(hub);
    ASSERT_FALSE(missing);
    // The text after the colon comes from the system, so the prefix alone is compared.
    EXPECT_TRUE(missing.error().message.starts_with("cannot start " + (tmp / "missing-hub").string() + ": "))
        << missing.error().message;
    EXPECT_FALSE(hub.child);

    hub.program = qv::testing::program_dir() / "qv-fake-hub";
    scenario(R"({"exit_at_once": 3})");
    auto exited = shell::start_hub(hub);
    ASSERT_FALSE(exited);
    // The exit code 3 from the scenario is passed on, and the path named is the hub's log in the
    // state folder, not the hub.log in which the fake program records commands.
    EXPECT_EQ(exited.error().message,
              "it exited at once (exit code: 3); see " + (tmp / "state/tolvane/qv-hub.log").string());
    EXPECT_FALSE(hub.child);

    // A ping answered after 1000 ms cannot meet a start wait of 200 ms, which the message gives as
    // 0.2 seconds. Unlike the two failures above, the child stays stored, so a later stop_hub can
    // end it.
    scenario(R"({"commands": {"ping": {"delay_ms": 1000}}})");
    hub.waits.start = 200ms;
    auto silent = shell::start_hub(hub);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message, "it did not answer within 0.2 seconds");
    EXPECT_TRUE(hub.child);  // it keeps running until stopped
}

TEST_F(HubControlTest, StopKillsAHubThatIgnoresShutdown) {
    scenario(R"({"ignore_shutdown": true})");
    ASSERT_TRUE(shell::start_hub(hub));
    // A stop that lasts at least waits.exit shows that the program was given its full time to
    // leave before it was killed.
    const auto start = std::chrono::steady_clock::now();
    shell::stop_hub(hub);
    EXPECT_GE(std::chrono::steady_clock::now() - start, hub.waits.exit);
    EXPECT_FALSE(hub.child);
    EXPECT_FALSE(shell::hub_runs(hub));
    shell::stop_hub(hub);  // nothing left to stop
}

TEST_F(HubControlTest, HubRequestsWhileTheHubIsOff) {
    // The switch is on while no hub has been started, so the status reply has to report the two
    // separately.
    settings("version = 1\n[hub]\nenabled = true\n");
    struct Case {
        proto::Request request;
        std::string reply;
    };
    // Three kinds of answer: status and cut succeed and say that nothing runs, devices fails
    // because the hub is off, and the four requests that change access are refused with a prefix
    // that tells what was asked.
    const Case cases[] = {
        {proto::Request::HubStatus{},
         R"({"ok":true,"data":{"running":false,"enabled":true,"hint":"tolvane --hub on starts it"}})"},
        {proto::Request::HubCut{}, R"({"ok":true,"data":{"cut":false,"running":false}})"},
        {proto::Request::HubDevices{}, R"({"ok":false,"error":"the connector hub is off"})"},
        {proto::Request::HubEnable{true}, R"({"ok":false,"error":"remote access: refused: nobody"})"},
        {proto::Request::HubPair{"device", std::nullopt},
         R"({"ok":false,"error":"pairing: refused: nobody"})"},
        {proto::Request::HubRevoke{"d1"}, R"({"ok":false,"error":"revoking: refused: nobody"})"},
        {proto::Request::HubUncut{}, R"({"ok":false,"error":"lifting the cut: refused: nobody"})"},
    };
    for (const Case& c : cases) {
        auto reply = ask(c.request);
        ASSERT_TRUE(reply) << c.reply;
        // An encoded response ends with a newline, which the table leaves out.
        EXPECT_EQ(proto::encode_response(*reply), c.reply + "\n");
    }
    EXPECT_FALSE(ask(proto::Request::TabList{}));
    // No request in the table may start a hub, and the switch must still be as the file had it.
    EXPECT_FALSE(hub.child);
    EXPECT_TRUE(enabled_on_disk());
}

TEST_F(HubControlTest, HubRequestsWhileTheHubRuns) {
    // The hub's own data claims running is false. The reply corrects that value in its place and
    // appends enabled, which is false here because no settings file exists: clients 2, running
    // true, enabled false.
    scenario(R"({"commands": {"status": {"reply": {"ok": true, "data": {"clients": 2, "running": false}}},
                              "cut": {"reply": {"ok": false, "error": "already cut"}}}})");
    ASSERT_TRUE(shell::start_hub(hub));
    auto status = ask(proto::Request::HubStatus{});
    ASSERT_TRUE(status);
    EXPECT_EQ(proto::encode_response(*status),
              R"({"ok":true,"data":{"clients":2,"running":true,"enabled":false}})"
              "\n");
    // An error from the hub itself is passed on word for word, while with no hub running the same
    // request succeeds.
    auto cut = ask(proto::Request::HubCut{});
    EXPECT_EQ(proto::encode_response(*cut), R"({"ok":false,"error":"already cut"})"
                                            "\n");
    auto devices = ask(proto::Request::HubDevices{});
    EXPECT_EQ(proto::encode_response(*devices), R"({"ok":true,"data":{"devices":[],"chats":[]}})"
                                                "\n");
    // With no data in the hub's reply, the status is built from the two added values alone.
    scenario(R"({"commands": {"status": {"reply": {"ok": true}}}})");
    status = ask(proto::Request::HubStatus{});
    EXPECT_EQ(proto::encode_response(*status), R"({"ok":true,"data":{"running":true,"enabled":false}})"
                                               "\n");
}

TEST_F(HubControlTest, ConnectorsStatusOffAndOn) {
    // A status with no hub running is a success with empty devices and no approvals member.
    auto off = shell::connectors_hub_operation(hub, shell::connectors::Status{});
    ASSERT_TRUE(off);
    EXPECT_EQ(json_text(*off), R"({"status":{"running":false,"enabled":false},"devices":{}})");

    // The devices command fails and approvals succeeds, so the status below shows that a failed
    // device list turns into an empty object without spoiling the rest.
    scenario(
        R"({"commands": {"devices": {"reply": {"ok": false}}, "approvals": {"reply": {"ok": true, "data": [{"id": "a"}]}}}})");
    auto on = shell::connectors_hub_operation(hub, shell::connectors::On{});
    ASSERT_TRUE(on) << on.error().message;
    EXPECT_EQ(json_text(*on), "{}");
    EXPECT_TRUE(enabled_on_disk());
    auto status = shell::connectors_hub_operation(hub, shell::connectors::Status{});
    ASSERT_TRUE(status);
    EXPECT_EQ(json_text(*status), R"({"status":{"running":true,"clients":0,"cut":false,"enabled":true},)"
                                  R"("devices":{},"approvals":[{"id":"a"}]})");
    // Earlier starts wrote pings too, so the last four lines are compared. They show the order of
    // a status: ping, then status, devices and approvals.
    const auto log = lines("hub.log");
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector(log.end() - 4, log.end()),
              (std::vector<std::string>{R"({"cmd":"ping"})", R"({"cmd":"status"})", R"({"cmd":"devices"})",
                                        R"({"cmd":"approvals"})"}));

    // The status command is the one that counts: when it fails, the whole operation fails with the
    // hub's text, unlike the failed devices command above.
    scenario(R"({"commands": {"status": {"reply": {"ok": false, "error": "busy"}}}})");
    auto failed = shell::connectors_hub_operation(hub, shell::connectors::Status{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "busy");

    // Off does both halves: it stores the switch and stops the program.
    auto switched_off = shell::connectors_hub_operation(hub, shell::connectors::Off{});
    ASSERT_TRUE(switched_off);
    EXPECT_FALSE(enabled_on_disk());
    EXPECT_FALSE(hub.child);
    EXPECT_FALSE(shell::hub_runs(hub));
}

TEST_F(HubControlTest, ConnectorsCommandsSendTheirLinesAndReportFailures) {
    auto pair = shell::connectors_hub_operation(hub, shell::connectors::Pair{"device", std::nullopt});
    ASSERT_TRUE(pair) << pair.error().message;  // the hub was off: switched on and started
    EXPECT_TRUE(enabled_on_disk());
    EXPECT_EQ(lines("starts").size(), 1u);
    // The revoke reply has no error text, which brings out the general message "the hub refused".
    scenario(
        R"({"commands": {"revoke": {"reply": {"ok": false}}, "uncut": {"reply": {"ok": true, "data": {"cut": false}}}}})");
    EXPECT_EQ(shell::connectors_hub_operation(hub, shell::connectors::Revoke{"d1"}).error().message,
              "the hub refused");
    // An answer carries its decision as a flag, logged below as allow true for q1 and allow false
    // for q2.
    EXPECT_TRUE(shell::connectors_hub_operation(hub, shell::connectors::Answer{"q1", true}));
    EXPECT_TRUE(shell::connectors_hub_operation(hub, shell::connectors::Answer{"q2", false}));
    EXPECT_TRUE(shell::connectors_hub_operation(hub, shell::connectors::Cut{}));
    auto uncut = shell::connectors_hub_operation(hub, shell::connectors::Uncut{});
    ASSERT_TRUE(uncut);
    // The hub's data is handed back unchanged.
    EXPECT_EQ(json_text(*uncut), R"({"cut":false})");
    auto log = lines("hub.log");
    ASSERT_GE(log.size(), 6u);
    // These six lines follow one another with no ping between them, so the later commands go
    // straight to the hub. The pairing's absent channel and scope are written as null, not left
    // out.
    EXPECT_EQ(std::vector(log.end() - 6, log.end()),
              (std::vector<std::string>{
                  R"({"cmd":"pair-new","kind":"device","channel":null,"scope":null})",
                  R"({"cmd":"revoke","id":"d1"})", R"({"cmd":"answer","id":"q1","allow":true})",
                  R"({"cmd":"answer","id":"q2","allow":false})", R"({"cmd":"cut"})", R"({"cmd":"uncut"})"}));

    // A cut does not start a stopped hub, as the pairing at the top of this test did.
    shell::stop_hub(hub);
    auto cut = shell::connectors_hub_operation(hub, shell::connectors::Cut{});
    ASSERT_FALSE(cut);  // sent without a ping: the transport's error
    EXPECT_EQ(cut.error().message, "tolvane is not running");
}

TEST_F(HubControlTest, OffKeepsTheHubRunningWhenTheSettingsCannotBeWritten) {
    ASSERT_TRUE(shell::start_hub(hub));
    // With a folder in the file's place the switch cannot be loaded, so the off fails before it
    // stores anything.
    std::filesystem::create_directories(tmp /
                                        "config/tolvane/settings.toml");  // a folder: no file loads or saves
    auto off = shell::connectors_hub_operation(hub, shell::connectors::Off{});
    ASSERT_FALSE(off);
    EXPECT_TRUE(off.error().message.starts_with("cannot read ")) << off.error().message;
    // The stop comes after a successful save. In the other order a failed off would leave the hub
    // stopped with no matching change in the settings.
    EXPECT_TRUE(shell::hub_runs(hub));
    EXPECT_TRUE(hub.child);
}

TEST_F(HubControlTest, TwoOnsAtOnceStartOneHub) {
    // std::launch::async puts both calls on threads of their own; a deferred call would run inside
    // get(), one after the other, and test nothing.
    auto first = std::async(std::launch::async,
                            [&] { return shell::connectors_hub_operation(hub, shell::connectors::On{}); });
    auto second = std::async(std::launch::async,
                             [&] { return shell::connectors_hub_operation(hub, shell::connectors::On{}); });
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    // A second program would write its start line as it begins: give it the time to.
    for (int i = 0; i < 20 && lines("starts").size() < 2; ++i)
        std::this_thread::sleep_for(50ms);
    // Both calls report success but one start is logged: the later one waited and found the hub
    // running.
    EXPECT_EQ(lines("starts").size(), 1u);
    EXPECT_TRUE(shell::hub_runs(hub));
}

TEST_F(HubControlTest, AnOffWhileAnOnStartsTheHubStopsWhatItStarted) {
    // The off comes in after the on has started the program and before it is stored.
    std::future<base::Result<Value>> off;
    // Starts as deferred, a status that wait_for cannot return for a call launched with async. If
    // the hook did not run, the check for a timeout below fails.
    std::future_status off_during_the_start = std::future_status::deferred;
    // The hook runs on the starting thread while that thread holds the start lock. It may wait for
    // the off for a limited time but must not call get() on it, since the off needs that same lock
    // and neither would go on.
    hub.spawned = [&] {
        off = std::async(std::launch::async,
                         [&] { return shell::connectors_hub_operation(hub, shell::connectors::Off{}); });
        // An off that does not wait for the start finds no hub to stop and ends at once.
        off_during_the_start = off.wait_for(200ms);
    };
    auto on = shell::connectors_hub_operation(hub, shell::connectors::On{});
    // Shows that the hook ran; calling get() on a future without a shared state is undefined.
    ASSERT_TRUE(off.valid());
    auto switched_off = off.get();
    EXPECT_EQ(off_during_the_start, std::future_status::timeout);
    EXPECT_TRUE(on) << on.error().message;
    EXPECT_TRUE(switched_off) << switched_off.error().message;
    // The off gets the lock after the on, so its result is the one that stays: the switch is off,
    // the child is gone and the program was started once.
    EXPECT_FALSE(enabled_on_disk());
    EXPECT_FALSE(hub.child);
    EXPECT_FALSE(shell::hub_runs(hub));
    EXPECT_EQ(lines("starts").size(), 1u);
}

TEST_F(HubControlTest, AnOffWhileAnOnSavesTheSwitchWaitsForItsStart) {
    // The on's save waits for another settings writer; an off that comes meanwhile must
    // not switch off and stop (nothing) before the on goes on to start the hub.
    std::future<base::Result<Value>> on;
    // Both futures are declared outside the block on purpose. If the assertion inside returns
    // early, the writer lock is released first, and the futures' destructors, which wait for their
    // threads, can finish.
    std::future<base::Result<Value>> off;
    {
        // Holding this lock stops the on inside its save. The block ends before the get() calls
        // below, which would otherwise wait for good.
        auto writer = config::lock_settings_writer();
        on = std::async(std::launch::async,
                        [&] { return shell::connectors_hub_operation(hub, shell::connectors::On{}); });
        // The on holds the start lock from before its save.
        bool on_holds_the_start_lock = false;
        // Getting the lock means that the on has not reached it yet, so it is given back and tried
        // again, up to 100 times with pauses of 10 ms, about one second.
        for (int i = 0; i < 100 && !on_holds_the_start_lock; ++i) {
            if (!hub.start_mutex.try_lock()) {
                on_holds_the_start_lock = true;
            } else {
                hub.start_mutex.unlock();
                std::this_thread::sleep_for(10ms);
            }
        }
        ASSERT_TRUE(on_holds_the_start_lock);
        off = std::async(std::launch::async,
                         [&] { return shell::connectors_hub_operation(hub, shell::connectors::Off{}); });
        // The off is now behind the start lock, which the on keeps while it waits for the settings
        // lock.
        EXPECT_EQ(off.wait_for(200ms), std::future_status::timeout);
    }
    auto switched_on = on.get();
    auto switched_off = off.get();
    EXPECT_TRUE(switched_on) << switched_on.error().message;
    EXPECT_TRUE(switched_off) << switched_off.error().message;
    EXPECT_FALSE(enabled_on_disk());
    EXPECT_FALSE(hub.child);
    EXPECT_FALSE(shell::hub_runs(hub));
}

TEST_F(HubControlTest, AQuitWhileTheHubStartsStopsWhatItStarted) {
    // The quit's stop comes in after the start has started the program and before it is
    // stored: it waits for the start, then stops that hub.
    std::future<void> quit;
    // As above, deferred marks a hook that did not run.
    std::future_status quit_during_the_start = std::future_status::deferred;
    hub.spawned = [&] {
        quit = std::async(std::launch::async, [&] { shell::stop_hub(hub); });
        // A stop that does not wait for the start finds no hub to stop and ends at once.
        quit_during_the_start = quit.wait_for(200ms);
    };
    auto started = shell::start_hub(hub);
    ASSERT_TRUE(quit.valid());
    // The start may return before the stop has done its work, so the checks on the child have to
    // wait for this.
    quit.get();
    EXPECT_EQ(quit_during_the_start, std::future_status::timeout);
    // The start still succeeds: the hub had come up, and the stop took its turn afterwards.
    EXPECT_TRUE(started) << started.error().message;
    EXPECT_FALSE(hub.child);
    EXPECT_FALSE(shell::hub_runs(hub));
    EXPECT_EQ(lines("starts").size(), 1u);
}

TEST_F(HubControlTest, RefreshesAndHubRequestsDoNotWaitForAStartUnderWay) {
    // The window's refresh and the control socket's hub-status answer while an on holds
    // the start lock (its hub is not up yet, so both find it not running).
    std::future<base::Result<Value>> refresh;
    std::future<std::optional<proto::Response>> request;
    std::future_status refresh_during_the_start = std::future_status::deferred;
    std::future_status request_during_the_start = std::future_status::deferred;
    // Both calls are launched and awaited inside the hook, while the start lock is held. If either
    // needed the lock, its second would run out and the status would be timeout.
    hub.spawned = [&] {
        refresh = std::async(std::launch::async, [&] {
            return shell::connectors_hub_operation(hub, shell::connectors::Status{});
        });
        request = std::async(std::launch::async, [&] { return ask(proto::Request::HubStatus{}); });
        refresh_during_the_start = refresh.wait_for(1s);
        request_during_the_start = request.wait_for(1s);
    };
    auto on = shell::connectors_hub_operation(hub, shell::connectors::On{});
    EXPECT_TRUE(on) << on.error().message;
    ASSERT_TRUE(refresh.valid() && request.valid());
    EXPECT_EQ(refresh_during_the_start, std::future_status::ready);
    EXPECT_EQ(request_during_the_start, std::future_status::ready);
    auto refreshed = refresh.get();
    EXPECT_TRUE(refreshed) << refreshed.error().message;
    EXPECT_TRUE(request.get());
}

TEST_F(HubControlTest, AStopDoesNotWaitForASlowPairing) {
    // The quit's stop while a pairing's command waits for a slow hub: the command is not
    // sent under the start lock, so the stop goes ahead.
    scenario(R"({"commands": {"pair-new": {"delay_ms": 1900}}})");
    ASSERT_TRUE(shell::start_hub(hub));
    auto pair = std::async(std::launch::async, [&] {
        return shell::connectors_hub_operation(hub, shell::connectors::Pair{"device", std::nullopt});
    });
    // The program logs a command before its delay, so the line shows that the pairing has been
    // sent and is waiting for its reply.
    auto pairing_sent = [&] {
        const auto log = lines("hub.log");
        return !log.empty() && log.back().starts_with(R"({"cmd":"pair-new")");
    };
    for (int i = 0; i < 40 && !pairing_sent(); ++i)
        std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(pairing_sent());
    auto stop = std::async(std::launch::async, [&] { shell::stop_hub(hub); });
    EXPECT_EQ(stop.wait_for(1s), std::future_status::ready);
    stop.get();
    (void)pair.get();  // cut off by the shutdown
    EXPECT_FALSE(hub.child);
    EXPECT_FALSE(shell::hub_runs(hub));
}

TEST_F(HubControlTest, SavingTheSwitchWaitsForTheSettingsWriterAndWritesOnlyAChange) {
    settings("# mine\nversion = 1\n[hub]\nenabled = false\n");
    // The text is compared byte for byte. A rewrite that kept the values could still lose the "#
    // mine" line, so saving a value that is already stored must leave the file alone.
    const std::string before = qv::testing::read_file(tmp / "config/tolvane/settings.toml");
    ASSERT_TRUE(shell::save_hub_enabled(hub, false));
    EXPECT_EQ(qv::testing::read_file(tmp / "config/tolvane/settings.toml"), before);

    std::future<base::Status> saved;
    {
        auto lock = config::lock_settings_writer();  // another writer between its load and its save
        saved = std::async(std::launch::async, [&] { return shell::save_hub_enabled(hub, true); });
        // The save waits for the lock instead of failing or writing past it, and the file is still
        // the old one.
        EXPECT_EQ(saved.wait_for(200ms), std::future_status::timeout);
        EXPECT_EQ(qv::testing::read_file(tmp / "config/tolvane/settings.toml"), before);
        // The test plays the other writer and changes the file under the lock. A save that had
        // loaded its copy before waiting would write that copy back and lose font_size 17.
        settings("version = 1\n[terminal]\nfont_size = 17\n[hub]\nenabled = false\n");  // its save
    }
    EXPECT_TRUE(saved.get());
    EXPECT_TRUE(enabled_on_disk());
    // The switch was loaded after the other writer's save: its change is kept.
    auto loaded = config::load_user_settings(hub.dirs);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings.terminal.font_size, 17.0f);
}

}  // namespace hub_control_test
