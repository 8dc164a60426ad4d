// The screen context: texts cleaned to one line and cut by characters, and the line's parts
// in order for each mix of title, app and screenshot.

#include "qv-agents/sessions.h"

#include <gtest/gtest.h>

using namespace qv::agents;

TEST(ContextText, CleanedToOneLine) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string cleaned;
    } cases[] = {
        {"  Inbox \t- \"Mail\"\r\nnow ", 100, "Inbox - 'Mail' now"},
        {"a\x01"
         "b\x7f"
         "c\xC2\x85"
         "d\xC2\xA0"
         "e",
         100, "a b c d e"},  // C0, DEL, C1 and NBSP
        {"     ", 100, ""},
        {std::string(150, 'x'), 100, std::string(99, 'x') + "\u2026"},
        {std::string(100, 'x'), 100, std::string(100, 'x')},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9", 4, "\u00e9\u00e9\u00e9\u2026"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_context_text(c.text, c.max), c.cleaned) << c.text;
}

TEST(ContextLine, PartsInOrder) {
    struct Case {
        ScreenContext context;
        std::optional<std::string> line;
    } cases[] = {
        {{}, std::nullopt},
        {{"Report.docx - Word", "WINWORD", "/tmp/shot.png"},
         "[screen \u00b7 window: \"Report.docx - Word\" (WINWORD) \u00b7 screenshot: /tmp/shot.png]"},
        {{"   ", std::nullopt, std::nullopt}, "[screen \u00b7 window: \"\"]"},
        {{std::nullopt, "  Code\n", std::nullopt}, "[screen \u00b7 app: Code]"},
        {{std::nullopt, std::nullopt, "/s.png"}, "[screen \u00b7 screenshot: /s.png]"},
        {{std::nullopt, std::string(50, 'a'), std::nullopt},
         "[screen \u00b7 app: " + std::string(39, 'a') + "\u2026]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_context_line(c.context), c.line);
}
