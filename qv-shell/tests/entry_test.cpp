// The command line's dispatch: what each request does when no app runs, the reply
// time-outs per request, and the render variables that children lose.

#include "app/entry.h"

#include <gtest/gtest.h>

using namespace qv::shell;
using qv::proto::Request;
using namespace std::chrono_literals;

// Builds request values by hand, passes them straight to the lookup functions and compares the
// policy, duration or child environment that comes back. The tests share no state and may run in
// any order. The tables hold exact values, so a change to a policy or a time-out in the shell has
// to be made here too.
TEST(Dispatch, WhatEachRequestDoesWhenNoAppRuns) {
    // The three Overlay rows show that the answer can depend on a request's contents and not just
    // its type: hide ends silently, while show and toggle start the app. Only the rows listed are
    // checked, so a new request type needs a row of its own.
    struct Case {
        Request request;
        WhenNotRunning when;
    } cases[] = {
        {Request::AgentMode{}, WhenNotRunning::report_exit_3},
        {Request::AgentAnswer{}, WhenNotRunning::report_exit_3},
        {Request::AgentStop{}, WhenNotRunning::report_exit_3},
        {Request::AgentResume{}, WhenNotRunning::report_exit_3},
        {Request::AgentStatus{}, WhenNotRunning::report_exit_3},
        {Request::TabList{}, WhenNotRunning::report_exit_3},
        {Request::TabSend{}, WhenNotRunning::report_exit_3},
        {Request::TabRead{}, WhenNotRunning::report_exit_3},
        {Request::HubStatus{}, WhenNotRunning::report_exit_3},
        {Request::HubDevices{}, WhenNotRunning::report_exit_3},
        {Request::HubRevoke{}, WhenNotRunning::report_exit_3},
        {Request::HubCut{}, WhenNotRunning::report_exit_3},
        {Request::HubUncut{}, WhenNotRunning::report_exit_3},
        {Request::Status{}, WhenNotRunning::report_exit_3},
        {Request::DictationStop{}, WhenNotRunning::report_exit_0},
        {Request::Quit{}, WhenNotRunning::report_exit_0},
        {Request::Overlay{qv::proto::OverlayOp::hide}, WhenNotRunning::silent_exit_0},
        {Request::Overlay{qv::proto::OverlayOp::show}, WhenNotRunning::start_app},
        {Request::Overlay{qv::proto::OverlayOp::toggle}, WhenNotRunning::start_app},
        {Request::Ping{}, WhenNotRunning::start_app},
        {Request::Summon{}, WhenNotRunning::start_app},
        {Request::Action{}, WhenNotRunning::start_app},
        {Request::DictationToggle{}, WhenNotRunning::start_app},
        {Request::DictationStart{}, WhenNotRunning::start_app},
        {Request::TerminalPaste{}, WhenNotRunning::start_app},
        {Request::Window{}, WhenNotRunning::start_app},
        {Request::AgentGate{}, WhenNotRunning::start_app},
        {Request::TabOpen{}, WhenNotRunning::start_app},
        {Request::HubEnable{}, WhenNotRunning::start_app},
        {Request::HubPair{}, WhenNotRunning::start_app},
        {Request::Debug{}, WhenNotRunning::start_app},
    };
    // EXPECT lets the loop go on after a mismatch, and the printed request name tells which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(when_not_running(c.request), c.when) << c.request.name();
}

TEST(Dispatch, ReplyTimeOuts) {
    Timeouts t;
    EXPECT_EQ(t.for_request(Request::DictationStop{}), 310s);
    EXPECT_EQ(t.for_request(Request::TabSend{}), 930s);
    EXPECT_EQ(t.for_request(Request::TabRead{}), 12s);
    EXPECT_EQ(t.for_request(Request::Status{}), 12s);
    // This window is a field of its own, not looked up by request; the fake app shortens it
    // through QV_FAKE_RETRY_MS.
    EXPECT_EQ(t.forward_retry_window, 4s);
}

TEST(RenderSetup, ChildrenLoseTheRenderVariablesInOrder) {
    // The names are given out of alphabetical order, so a sorted result would fail the comparison
    // below.
    ChildEnv env = render_child_env(RenderSetup{{"B_VAR", "A_VAR"}, "x"});
    // The variables are only removed; the child gets no replacement values.
    EXPECT_TRUE(env.set.empty());
    EXPECT_EQ(env.remove, (std::vector<std::string>{"B_VAR", "A_VAR"}));
    RenderSetup here = render_backend_text();
    EXPECT_TRUE(here.child_vars.empty());
#ifdef _WIN32
    EXPECT_EQ(here.description, "Windows: Direct3D 11 on the display adapter Windows chooses; no lean mode");
#else
    EXPECT_EQ(here.description.find("Direct3D"), std::string::npos);
#endif
}
