// Tests of the task dialog's and the file dialogs' portable rules.

#include "vela/windows/dialog_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vela;

namespace {

using Kind = PromptButton::Kind;

// The answers share one label because the rules tested here go by kind and position.
std::vector<PromptButton> answers_of(std::initializer_list<Kind> kinds) {
    std::vector<PromptButton> answers;
    for (auto kind : kinds)
        answers.push_back({kind, "label"});
    return answers;
}

}  // namespace

TEST(PromptRules, ButtonIdsAndThePressedAnswer) {
    auto answers = answers_of({Kind::confirm, Kind::other, Kind::cancel});
    std::vector<int> ids;
    for (std::size_t i = 0; i < answers.size(); ++i)
        ids.push_back(prompt_button_id(answers[i].kind, i));
    // Confirm is 1 and cancel is 2 wherever they stand. Another answer gets minus its index minus
    // one, so index 1 gives -2, and the negative ids cannot collide with the fixed ones.
    EXPECT_EQ(ids, (std::vector<int>{1, -2, 2}));
    EXPECT_EQ(prompt_answer_for(answers, 2), std::optional<std::size_t>(2));
    EXPECT_EQ(prompt_answer_for(answers, -2), std::optional<std::size_t>(1));
    EXPECT_EQ(prompt_answer_for(answers, 1), std::optional<std::size_t>(0));
    // The id -1 would belong to index 0, but that answer is a confirm with id 1, so nothing
    // matches.
    EXPECT_EQ(prompt_answer_for(answers, -1), std::nullopt);
    auto two_cancels = answers_of({Kind::other, Kind::cancel, Kind::cancel});
    // Both cancel answers have id 2, and the first of them, at index 1, wins.
    EXPECT_EQ(prompt_answer_for(two_cancels, 2), std::optional<std::size_t>(1));
    EXPECT_EQ(prompt_button_id(Kind::other, 0), -1);
    EXPECT_TRUE(prompt_has_cancel_answer(two_cancels));
    EXPECT_FALSE(prompt_has_cancel_answer(answers_of({Kind::confirm, Kind::other})));
}

TEST(PromptRules, TitlesAndIconsByLevel) {
    EXPECT_EQ(prompt_title(PromptLevel::info), u"Info");
    EXPECT_EQ(prompt_title(PromptLevel::warning), u"Warning");
    EXPECT_EQ(prompt_title(PromptLevel::critical), u"Critical");
    EXPECT_EQ(prompt_icon(PromptLevel::info), 0xFFFD);
    EXPECT_EQ(prompt_icon(PromptLevel::warning), 0xFFFF);
    EXPECT_EQ(prompt_icon(PromptLevel::critical), 0xFFFE);
}

TEST(PromptRules, TheCancelKeyGetsThroughOnlyWithACancelAnswerOrASetFlag) {
    DialogFlags clear;
    DialogFlags set;
    set.closed = std::make_shared<std::atomic<bool>>(true);
    struct Case {
        // Notification 2 with wparam 2 is a click on the button with the cancel id. The answer 1
        // keeps the dialog open and 0 lets the click through. An empty slot counts as no flag set,
        // so the callback must accept a null pointer.
        const char* name;
        unsigned notification;
        std::uintptr_t wparam;
        bool has_cancel;
        const DialogFlags* slot;
        long answer;
    } cases[] = {
        {"cancel answer present", 2, 2, true, &clear, 0},
        {"no cancel answer, no flag", 2, 2, false, &clear, 1},
        {"no cancel answer, empty slot", 2, 2, false, nullptr, 1},
        {"no cancel answer, flag set", 2, 2, false, &set, 0},
        {"another button", 2, 1, false, &clear, 0},
        {"another notification", 0, 2, false, &clear, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(task_dialog_callback_answer(c.notification, c.wparam, c.has_cancel, c.slot), c.answer)
            << c.name;
}

TEST(FileDialogRules, OpenOptionsIgnoreTheFilesFlag) {
    for (bool files : {false, true}) {
        // The options are a sum of bits: 0x1000 is present in each case, the second member adds
        // 0x20 and the third adds 0x200. All together give 0x1220, whatever the first member says.
        EXPECT_EQ(open_dialog_options({files, true, true, std::nullopt}), 0x1220u);
        EXPECT_EQ(open_dialog_options({files, false, false, std::nullopt}), 0x1000u);
        EXPECT_EQ(open_dialog_options({files, true, false, std::nullopt}), 0x1020u);
        EXPECT_EQ(open_dialog_options({files, false, true, std::nullopt}), 0x1200u);
    }
}

TEST(FileDialogRules, WhenTheVerbatimPrefixMayGo) {
    // The prefix and drive take 7 units, the name 251 and the ending 3, which makes 261. Cutting
    // one unit gives 260, the longest path that may lose its prefix, counted with the prefix still
    // on.
    std::u16string long_path = u"\\\\?\\C:\\" + std::u16string(251, u'a');
    long_path += u"\\bb";
    ASSERT_EQ(long_path.size(), 261u);
    std::u16string longest = long_path.substr(0, 260);
    struct Case {
        std::u16string path;
        bool strip;
    } cases[] = {
        {u"\\\\?\\C:\\Users\\ann\\Docs", true},
        {u"\\\\?\\C:\\COM0", true},
        {u"\\\\?\\d:\\", true},
        {u"\\\\?\\C:", true},
        {u"\\\\?\\C:\\Users\\.bashrc", true},
        {u"\\\\?\\C:\\con", false},
        {u"\\\\?\\C:\\x\\AUX.txt", false},
        {u"\\\\?\\C:\\Com1.x", false},
        {u"\\\\?\\C:\\nul .txt", false},
        {u"\\\\?\\C:\\lpt9. .log", false},
        {u"\\\\?\\C:\\lpt9 .", false},
        {u"\\\\?\\C:\\a.", false},
        {u"\\\\?\\C:\\a ", false},
        {u"\\\\?\\C:\\a\\..\\b", false},
        {u"\\\\?\\C:\\a\\.\\b", false},
        {u"\\\\?\\C:\\a<b", false},
        {u"\\\\?\\C:\\a/b", false},
        {u"\\\\?\\C:\\tab\there", false},
        {u"\\\\?\\C:\\bad\xD800", false},
        {u"\\\\?\\C:" + std::u16string(u"\\") + std::u16string(256, u'n'), false},
        {u"\\\\?\\UNC\\srv\\share", false},
        {u"\\\\?\\C:relative", false},
        {u"C:\\Users", false},
        {long_path, false},
        {longest, true},
    };
    // Without the prefix, Windows would read some of these paths differently, so they must keep
    // it: device names in either case, even before an extension or spaces, names ending in a dot
    // or space, and "." or ".." parts. COM0 is not such a device name and may be stripped.
    for (const auto& c : cases)
        EXPECT_EQ(can_strip_verbatim_prefix(c.path), c.strip) << std::string(c.path.begin(), c.path.end());
}

TEST(FileDialogRules, ChosenPathsAreDecodedStrictly) {
    // The last character lies outside the basic plane and takes two units, so a valid surrogate
    // pair must pass.
    auto good = path_from_utf16(u"C:\\caf\u00e9\\\U0001F600.txt");
    ASSERT_TRUE(good);
    EXPECT_TRUE(*good == std::filesystem::path(u"C:\\caf\u00e9\\\U0001F600.txt"));
    std::u16string bad = u"C:\\a";
    bad.push_back(char16_t(0xDC00));
    auto decoded = path_from_utf16(bad);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().to_string(), "path is not valid UTF-16: unpaired surrogate at unit 4");
}
