// Validation of the settings: the defaults pass unchanged, every rule warns in a fixed order
// and stores a value its own checks pass, and the bounds, NaN and infinities of each rule.

#include "qv-config/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qv::config;

TEST(SettingsValidation, DefaultsPassUnchanged) {
    Settings s = default_settings();
    // validate_settings repairs the record in place and returns a line for each repair, so an
    // empty list has to go with an untouched record. Both are checked.
    EXPECT_TRUE(validate_settings(s).empty());
    EXPECT_EQ(s, default_settings());
}

TEST(SettingsValidation, EveryRuleReportsInTableOrder) {
    Settings s;
    // Set in an order unlike the table's, to show the order is the checks' own.
    s.orb.margin = -10;
    s.hub.claude.idle_minutes = 0;
    s.hub.claude.max_budget_usd = 1500;
    s.hub.claude.max_turns = 201;
    s.hub.limits.max_attachment_mib = 0;
    s.hub.limits.approval_expiry_secs = 29;
    s.hub.limits.concurrent_conversations = 33;
    s.hub.limits.pair_attempts_per_hour = 61;
    s.hub.limits.messages_per_minute = 0;
    s.hub.port = 22;
    s.agents.kelda.grant_days = 366;
    // agentd stands in the list twice but gives a single warning. Both entries are dropped and the
    // others keep their order, which leaves core and git.
    s.agents.kelda.toolsets = {"core", "agentd", "git", "agentd"};
    s.agents.mode = AgentMode::trusted;
    s.agents.trusted_minutes = 0;
    s.agents.approval_timeout_secs = 901;
    s.stt.threads = 257;
    s.stt.idle_secs = 1801;
    s.dictation.http_port = 80;
    s.dictation.preview_font_px = 9;
    s.dictation.preview_max_lines = 0;
    s.dictation.preview_seconds = 11;
    s.dictation.max_minutes = 0;
    s.dictation.keep_audio_count = 101;
    s.overlay.height_percent = 29;
    s.overlay.release_after_secs = 3601;
    s.overlay.width_percent = 0;
    s.terminal.scrollback = 1000000;
    s.terminal.line_height = 3.0f;
    s.terminal.font_size = 100.0f;

    // Most of these rules move the value to the nearer bound: a font_size of 100 becomes 48, a
    // width_percent of 0 becomes 30. The ports and max_budget_usd fall back to a fixed value
    // instead: http_port 80 gives 7423 and not 1024, a budget of 1500 gives 5 and not 1000. The
    // mode trusted is turned into ask.
    const std::vector<std::string> expected = {
        "terminal.font_size 100 is out of range; using 48",
        "terminal.line_height 3 is out of range; using 2.5",
        "terminal.scrollback 1000000 is out of range; using 200000",
        "overlay.width_percent 0 is out of range; using 30",
        "overlay.release_after_secs 3601 is out of range; using 3600",
        "overlay.height_percent 29 is out of range; using 30",
        "dictation.keep_audio_count 101 is out of range; using 100",
        "dictation.max_minutes 0 is out of range; using 1",
        "dictation.preview_seconds 11 is out of range; using 10",
        "dictation.preview_max_lines 0 is out of range; using 1",
        "dictation.preview_font_px 9 is out of range; using 10",
        "dictation.http_port 80 is out of range; using 7423",
        "stt.idle_secs 1801 is out of range; using 1800",
        "stt.threads 257 is out of range; using 256",
        "agents.approval_timeout_secs 901 is out of range; using 900",
        "agents.trusted_minutes 0 is out of range; using 1",
        "agents.mode trusted is out of range; using ask",
        "agents.kelda.toolsets includes agentd is out of range; using without agentd",
        "agents.kelda.grant_days 366 is out of range; using 365",
        "hub.port 22 is out of range; using 7425",
        "hub.limits.messages_per_minute 0 is out of range; using 1",
        "hub.limits.pair_attempts_per_hour 61 is out of range; using 60",
        "hub.limits.concurrent_conversations 33 is out of range; using 32",
        "hub.limits.approval_expiry_secs 29 is out of range; using 30",
        "hub.limits.max_attachment_mib 0 is out of range; using 1",
        "hub.claude.max_turns 201 is out of range; using 200",
        "hub.claude.max_budget_usd 1500 is out of range; using 5",
        "hub.claude.idle_minutes 0 is out of range; using 1",
        "orb.margin -10 is out of range; using 0",
    };
    // The whole list is compared, so a new rule that one of these values breaks, or a rule moved
    // to another place, has to be entered above at its position. The call also repairs s, which
    // the checks below rely on.
    EXPECT_EQ(validate_settings(s), expected);
    EXPECT_EQ(s.agents.kelda.toolsets, (std::vector<std::string>{"core", "git"}));
    EXPECT_EQ(s.agents.mode, AgentMode::ask);
    EXPECT_EQ(s.terminal.font_size, 48.0f);
    EXPECT_EQ(s.dictation.http_port, 7423);
    // If a replacement broke its own rule, the warning would come back on every later call.
    EXPECT_TRUE(validate_settings(s).empty()) << "what it stores passes its own checks";
}

TEST(SettingsValidation, BoundsAndEdgeValues) {
    struct Case {
        // A plain function pointer, so the lambdas below may capture nothing.
        void (*set)(Settings&);
        // Empty when the value is allowed.
        std::vector<std::string> warnings;
    };
    // constexpr lets the lambdas read inf without capturing it; a capture would keep them from
    // converting to the function pointer in Case.
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Bounds are inclusive: 6 and 48 pass for font_size, 1024 and 65535 for http_port, 0 and 1000
    // for max_budget_usd. An infinite font_size goes to the bound on its side. NaN has no nearer
    // bound and becomes a fixed value, 13 for font_size and 1 for line_height. A budget outside
    // its range gives 5 on either side. Warnings show a float in short form, 0.8 and not the
    // longer digits of its widened value.
    const Case cases[] = {
        {[](Settings& s) { s.terminal.font_size = 6; }, {}},
        {[](Settings& s) { s.terminal.font_size = 48; }, {}},
        {[](Settings& s) { s.terminal.font_size = 5.5f; },
         {"terminal.font_size 5.5 is out of range; using 6"}},
        {[](Settings& s) { s.terminal.font_size = inf; },
         {"terminal.font_size inf is out of range; using 48"}},
        {[](Settings& s) { s.terminal.font_size = -inf; },
         {"terminal.font_size -inf is out of range; using 6"}},
        {[](Settings& s) { s.terminal.font_size = std::nanf(""); },
         {"terminal.font_size NaN is out of range; using 13"}},
        {[](Settings& s) { s.terminal.line_height = std::nanf(""); },
         {"terminal.line_height NaN is out of range; using 1"}},
        {[](Settings& s) { s.terminal.line_height = 0.8f; }, {}},
        {[](Settings& s) { s.terminal.line_height = 0.5f; },
         {"terminal.line_height 0.5 is out of range; using 0.8"}},
        {[](Settings& s) { s.terminal.scrollback = 0; }, {}},
        {[](Settings& s) { s.overlay.release_after_secs = 0; }, {}},
        {[](Settings& s) { s.dictation.keep_audio_count = 10; }, {}},
        {[](Settings& s) { s.dictation.preview_seconds = 1; },
         {"dictation.preview_seconds 1 is out of range; using 2"}},
        {[](Settings& s) { s.dictation.http_port = 1023; },
         {"dictation.http_port 1023 is out of range; using 7423"}},
        {[](Settings& s) { s.dictation.http_port = 1024; }, {}},
        {[](Settings& s) { s.dictation.http_port = 65535; }, {}},
        {[](Settings& s) { s.dictation.http_port = 0; },
         {"dictation.http_port 0 is out of range; using 7423"}},
        {[](Settings& s) { s.stt.idle_secs = 0; }, {}},
        {[](Settings& s) { s.agents.mode = AgentMode::watch; }, {}},
        {[](Settings& s) { s.agents.kelda.toolsets = {"agentd"}; },
         {"agents.kelda.toolsets includes agentd is out of range; using without agentd"}},
        {[](Settings& s) {
             // The name is matched exactly: a capital letter or a trailing space makes another
             // name, so these two raise no warning.
             s.agents.kelda.toolsets = {"Agentd", "agentd "};
         },
         {}},
        {[](Settings& s) { s.hub.claude.max_budget_usd = -0.5; },
         {"hub.claude.max_budget_usd -0.5 is out of range; using 5"}},
        {[](Settings& s) { s.hub.claude.max_budget_usd = 1000.5; },
         {"hub.claude.max_budget_usd 1000.5 is out of range; using 5"}},
        {[](Settings& s) { s.hub.claude.max_budget_usd = std::nan(""); },
         {"hub.claude.max_budget_usd NaN is out of range; using 5"}},
        {[](Settings& s) { s.hub.claude.max_budget_usd = 0; }, {}},
        {[](Settings& s) { s.hub.claude.max_budget_usd = 1000; }, {}},
        {[](Settings& s) { s.orb.margin = 401; }, {"orb.margin 401 is out of range; using 400"}},
        {[](Settings& s) { s.orb.margin = 400; }, {}},
        {[](Settings& s) { s.hub.limits.approval_expiry_secs = 3601; },
         {"hub.limits.approval_expiry_secs 3601 is out of range; using 3600"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A fresh record for each case, so that one case's value cannot add warnings to the next.
        Settings s;
        cases[i].set(s);
        // The index tells which case failed, since a lambda has no name to print. The repaired
        // field is not read here; the text of the warning gives the value used.
        EXPECT_EQ(validate_settings(s), cases[i].warnings) << "case " << i;
    }
}
