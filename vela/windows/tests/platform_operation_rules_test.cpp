// Tests of the platform operations' portable rules: the restart command, system cursors,
// the appearance's fallback and credential limits.

#include "vela/backend/window.h"
#include "vela/log_capture.h"
#include "vela/windows/dock_menu.h"
#include "vela/windows/platform_rules.h"
#include "vela/windows/restart_command.h"
#include "vela/windows/toast_content.h"

#include <gtest/gtest.h>

using namespace vela;

TEST(RestartCommand, ArgumentsAreQuotedByTheCommandLineRules) {
    struct Case {
        std::vector<std::string> arguments;
        std::string quoted;
    };
    // In the fourth row, x, two backslashes and a quote become four backslashes plus an escaped
    // quote, five backslashes in all. An empty argument still yields a pair of quotes, so its
    // position is kept, while an empty list yields nothing.
    const Case cases[] = {
        {{"a", "C:\\dir\\", "say \"hi\""}, "\"a\" \"C:\\dir\\\\\" \"say \\\"hi\\\"\""},
        {{""}, "\"\""},
        {{}, ""},
        {{"a\\b", "x\\\\\"y"}, "\"a\\b\" \"x\\\\\\\\\\\"y\""},
        {{"two words", ""}, "\"two words\" \"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_restart_arguments(c.arguments), c.quoted) << c.quoted;
    // The wide-character overload must follow the same rules.
    EXPECT_EQ(quote_restart_arguments(std::vector<std::wstring>{L"C:\\dir\\", L"q\""}),
              L"\"C:\\dir\\\\\" \"q\\\"\"");
}

// PowerShell's encoded commands are Base64 over little-endian UTF-16, low byte first: "a" is the
// bytes 61 00, giving YQA=. The lengths 2, 4 and 6 bytes cover each padding case.
TEST(RestartCommand, TheScriptGoesAsBase64OfItsUtf16Bytes) {
    EXPECT_EQ(encode_powershell_command(u"a"), "YQA=");
    EXPECT_EQ(encode_powershell_command(u""), "");
    EXPECT_EQ(encode_powershell_command(u"ab"), "YQBiAA==");
    EXPECT_EQ(encode_powershell_command(u"abc"), "YQBiAGMA");
    // Characters beyond ASCII show the byte order: U+20AC is stored as AC 20. Encoding UTF-8 bytes
    // instead would give a different text.
    EXPECT_EQ(encode_powershell_command(u"\u00e9\u20ac"), "6QCsIA==");
    // The script reads the process id, executable and arguments from environment variables, so
    // these names must match the ones set by whoever starts it. Only the presence of each piece is
    // checked, not the order.
    auto script = restart_script();
    for (std::u16string_view piece :
         {u"$env:ORLAN_RESTART_PID", u"$env:ORLAN_RESTART_EXECUTABLE", u"$env:ORLAN_RESTART_ARGUMENTS",
          u"Start-Sleep -Seconds 0.1", u"Start-Process -FilePath $exePath -ArgumentList $argumentList"})
        EXPECT_NE(script.find(piece), std::u16string_view::npos);
}

TEST(PlatformRules, CursorStylesMapToSystemCursors) {
    struct Case {
        std::vector<int> styles;
        std::uint16_t cursor;
    };
    // The rows together cover styles 0 to 20. The last one also holds 255, which gets the same
    // cursor as style 0.
    const Case cases[] = {
        {{1, 16}, 32513},
        {{2}, 32515},
        {{5, 18}, 32649},
        {{6, 7, 8, 14}, 32644},
        {{9, 10, 11, 15}, 32645},
        {{12}, 32642},
        {{13}, 32643},
        {{17}, 32648},
        {{0, 3, 4, 19, 20, 255}, 32512},
    };
    for (const auto& c : cases)
        for (int style : c.styles)
            EXPECT_EQ(system_cursor_for_style(static_cast<std::uint8_t>(style)), c.cursor) << style;
}

// A failed read is turned into a usable value here, so callers need no error path of their own.
// `take` empties the capture, which lets the second check count only the new record.
TEST(PlatformRules, AnAppearanceThatCantBeReadIsLightAfterOneErrorLine) {
    ScopedLogCapture log;
    EXPECT_EQ(appearance_or_light(WindowAppearance::dark), WindowAppearance::dark);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(appearance_or_light(fail("no settings")), WindowAppearance::light);
    auto records = log.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].target, "vela_windows::platform");
    EXPECT_EQ(records[0].message, "no settings");
}

// The limit is inclusive: 2,560 bytes pass and 2,561 are refused with a text that names the URL
// and both sizes. The target is the URL behind a fixed prefix, so another prefix would name
// another credential.
TEST(PlatformRules, CredentialsOverTheLimitAreRefused) {
    EXPECT_EQ(credential_target("https://a.example"), "orlan:url=https://a.example");
    EXPECT_EQ(credential_size_error("https://a.example", 2561),
              "credential for https://a.example is 2561 bytes, which exceeds the Windows Credential "
              "Manager limit of 2560 bytes");
    EXPECT_EQ(credential_size_error("https://a.example", 2560), std::nullopt);
    EXPECT_EQ(credential_size_error("https://a.example", 0), std::nullopt);
}

TEST(DockMenu, ActionItemsBecomeDockActionsAndTheRestIsLoggedAndSkipped) {
    ScopedLogCapture log;
    // The separator comes first to show that skipping it neither stops the conversion nor leaves a
    // gap in the result.
    auto actions =
        convert_dock_menu({MenuItem::separator_item(), MenuItem::action_item("New Window", "app::New"),
                           MenuItem::action_item("new window", "app::Other")});
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(*actions[0].title, "New Window");
    EXPECT_EQ(*actions[0].description, "Opens a new window");
    EXPECT_EQ(actions[0].action, "app::New");
    // The special description belongs to the exact title "New Window"; a title that differs in
    // case falls back to itself as its description.
    EXPECT_EQ(*actions[1].description, "new window");
    auto records = log.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].message, "only action items are supported in the dock menu on Windows");
    EXPECT_EQ(jump_list_tasks(actions), (std::vector<JumpListTask>{{"New Window", "Opens a new window"},
                                                                   {"new window", "new window"}}));

    // A submenu is refused in the same way. The log was emptied above, so the count of 1 belongs
    // to this call alone.
    EXPECT_TRUE(convert_dock_menu({MenuItem::submenu_item(Menu{"m", {}})}).empty());
    EXPECT_EQ(log.take().size(), 1u);
}

TEST(ToastContent, TheTagIsSipHash13OfTheIdAndOneByte) {
    // As CPython 3.11, whose bytes hash is SipHash-1-3 with a zero key under
    // PYTHONHASHSEED=0, prints them.
    EXPECT_EQ(notification_tag("n1"), "3d74f5574b977184");
    // With the extra byte this id makes 16 bytes, exactly two of SipHash's 8-byte blocks, while
    // "n1" with its byte makes 3 and fills only part of one. The two cases cover both ways the
    // hash finishes its input.
    EXPECT_EQ(notification_tag("abcdefghijklmno"), "3f016393f7fd4069");
    EXPECT_EQ(notification_tag("n1"), notification_tag("n1"));
    EXPECT_NE(notification_tag("n1"), notification_tag("n2"));
}

TEST(ToastContent, TheTreeHoldsTheTextsActionsInOrderAndTheSilentAudioLast) {
    auto plain = toast_content({"n1", "a<b&c", "body", {}});
    EXPECT_EQ(plain.name, "toast");
    // Without actions there is no empty "actions" element, so the tree has just two children.
    ASSERT_EQ(plain.children.size(), 2u);
    EXPECT_EQ(plain.children[0].name, "visual");
    const auto& binding = plain.children[0].children.at(0);
    EXPECT_EQ(binding.name, "binding");
    EXPECT_EQ(binding.attributes,
              (std::vector<std::pair<std::string, std::string>>{{"template", "ToastGeneric"}}));
    ASSERT_EQ(binding.children.size(), 2u);
    // The text stays as given, with < and & unescaped. Escaping it here as well as when the tree
    // is written out would show the escapes to the user.
    EXPECT_EQ(binding.children[0], (ToastElement{"text", {}, "a<b&c"}));
    EXPECT_EQ(binding.children[1], (ToastElement{"text", {}, "body"}));
    EXPECT_EQ(plain.children[1], (ToastElement{"audio", {{"silent", "true"}}}));

    auto with_actions = toast_content({"n2", "t", "b", {{"yes", "Yes"}, {"no", "No"}}});
    ASSERT_EQ(with_actions.children.size(), 3u);
    EXPECT_EQ(with_actions.children[0].name, "visual");
    // The visible label goes into "content" and the action's id into "arguments". The actions sit
    // between the visual part and the audio.
    EXPECT_EQ(with_actions.children[1],
              (ToastElement{"actions",
                            {},
                            std::nullopt,
                            {{"action", {{"content", "Yes"}, {"arguments", "yes"}}},
                             {"action", {{"content", "No"}, {"arguments", "no"}}}}}));
    EXPECT_EQ(with_actions.children[2].name, "audio");
}
