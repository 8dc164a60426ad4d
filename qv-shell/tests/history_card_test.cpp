// The history card's rules without a window: badges, long texts, words, details, bodies,
// time labels, and where exports go.

#include "history/history_view.h"
#include "qv-dictation/history_export.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

namespace hv = qv::shell::ui::history_view;
using qv::dictation::Entry;
using qv::dictation::Status;

// Gives hand-made entries, colours, times and environment settings to the card helpers and
// compares what they return. Most tests are tables: each row becomes a fresh entry, and the row's
// name or input is printed on a mismatch. Time zone and environment variables belong to the whole
// process, so two fixtures set them for the tests that depend on them and keep the machine's own
// settings out of the results.
Entry with_status(Status status, std::optional<std::string> delivered = std::nullopt) {
    Entry e;
    e.id = "1";
    e.status = status;
    e.delivered = std::move(delivered);
    return e;
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(HistoryCard, BadgeByStatusAndDelivery) {
    struct Case {
        Status status;
        std::optional<std::string> delivered;
        hv::Badge badge;
    };
    // Delivery counts only for done: a recording or failed entry marked "pasted" still shows its
    // status. Within done, "nothing" gets a muted badge, while "approval" and no delivery at all
    // both read plain "done".
    const Case cases[] = {
        {Status::recording, "pasted", {"recording", "warning"}},
        {Status::transcribing, std::nullopt, {"transcribing", "warning"}},
        {Status::done, "pasted", {"pasted", "success"}},
        {Status::done, "copied", {"copied", "success"}},
        {Status::done, "terminal", {"terminal", "success"}},
        {Status::done, "nothing", {"nothing heard", "muted", true}},
        {Status::done, "approval", {"done", "success"}},
        {Status::done, std::nullopt, {"done", "success"}},
        {Status::failed, "pasted", {"failed", "danger"}},
        {Status::interrupted, std::nullopt, {"interrupted", "danger"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hv::status_badge(with_status(c.status, c.delivered)), c.badge)
            << qv::dictation::status_name(c.status) << " " << c.delivered.value_or("-");
}

TEST(HistoryCard, ContrastTextIsDarkOnLightFillsAndWhiteOnDarkOnes) {
    struct Case {
        float fill_lightness;
        float text_lightness;
    };
    // The rows sit on both sides of the limit: a fill lightness of 0.5 still gets white text, 0.51
    // already gets the dark 0.08.
    for (const Case& c : {Case{0.9f, 0.08f}, Case{0.51f, 0.08f}, Case{0.5f, 1.0f}, Case{0.2f, 1.0f}}) {
        // Hue, saturation and alpha are all set to values the result must not have, so a colour
        // copied from the fill would fail.
        vela::Hsla text = hv::contrast_text(vela::Hsla{120, 0.6f, c.fill_lightness, 0.3f});
        EXPECT_EQ(text.h, 0);
        EXPECT_EQ(text.s, 0);
        EXPECT_EQ(text.a, 1);
        EXPECT_FLOAT_EQ(text.l, c.text_lightness) << c.fill_lightness;
    }
}

TEST(HistoryCard, LongTextByCodePointsOrLinePieces) {
    struct Case {
        std::string text;
        bool long_text;
    };
    // Two separate limits, and passing either one is enough: more than 330 code points, or more
    // than four line feeds. Counting bytes would wrongly call the first row long.
    const Case cases[] = {
        {repeat("é", 330), false},  // 660 bytes, 330 code points
        {repeat("é", 331), true},
        {"a\nb\nc\nd\ne", false},    // 4 line feeds
        {"a\nb\nc\nd\ne\nf", true},  // 5
        {"a\nb\nc\nd\ne\n", true},   // a trailing one counts
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hv::is_long_text(c.text), c.long_text) << c.text.size();
}

TEST(HistoryCard, DetailsInTheirOrderEachOnlyWhenThere) {
    struct Case {
        std::uint64_t seconds;
        std::string text;
        std::vector<std::string> details;
    };
    // Zero seconds and a text of blanks each add no detail. Hours appear from 3600 on, and only
    // then are minutes padded: 3725 is 3600 + 2 × 60 + 5, so "1:02:05", while 60 gives "1:00".
    const Case cases[] = {
        {59, "", {"0:59"}},      {60, "", {"1:00"}},
        {3599, "", {"59:59"}},   {3600, "", {"1:00:00"}},
        {3725, "", {"1:02:05"}}, {0, "hello", {"1 word"}},
        {0, "   ", {}},          {7, "two words", {"0:07", "2 words"}},
    };
    for (const Case& c : cases) {
        Entry e;
        e.seconds = c.seconds;
        e.text = c.text;
        EXPECT_EQ(hv::card_details(e, false), c.details) << c.seconds << " " << c.text;
    }
    Entry full;
    full.seconds = 5;
    full.text = "raw words here";
    full.text_normalized = "Cleaned.";
    full.model = "small.en";
    full.device = "CPU · 8 threads";
    full.target = "Mail";
    // The word count follows the text on show: "Cleaned." is one word, though the raw text has
    // three.
    EXPECT_EQ(hv::card_details(full, false),
              (std::vector<std::string>{"0:05", "1 word", "small.en", "CPU · 8 threads", "into Mail"}));
    // The raw switch counts the raw words; empty model, device and target say nothing.
    full.model = "";
    full.device = "";
    full.target = "";
    EXPECT_EQ(hv::card_details(full, true), (std::vector<std::string>{"0:05", "3 words"}));
}

TEST(HistoryCard, BodyAndErrorLineByStatus) {
    struct Case {
        const char* name;
        Status status;
        std::string text;
        std::optional<std::string> error;
        std::string body;
        bool blank;
        std::optional<std::string> error_line;
    };
    // The error appears in one place at most. A failed entry with only blanks for text shows it as
    // the body, still flagged blank, and has no error line; with text, the error moves to its own
    // line. A done entry shows no error at all.
    const Case cases[] = {
        {"recording without text", Status::recording, "", std::nullopt, "(no text)", true, std::nullopt},
        {"failed without text", Status::failed, "  ", "the helper died", "the helper died", true,
         std::nullopt},
        {"failed with text", Status::failed, "half", "the helper died", "half", false, "the helper died"},
        {"done with an error", Status::done, "fine", "late warning", "fine", false, std::nullopt},
        {"done without text, error", Status::done, "", "late warning", "(no text)", true, std::nullopt},
    };
    for (const Case& c : cases) {
        Entry e;
        e.status = c.status;
        e.text = c.text;
        e.error = c.error;
        hv::CardBody body = hv::card_body(e, false);
        EXPECT_EQ(body.text, c.body) << c.name;
        EXPECT_EQ(body.blank, c.blank) << c.name;
        EXPECT_EQ(hv::card_error_line(e, false), c.error_line) << c.name;
    }
    // The switch picks the text the body shows.
    Entry e;
    e.text = "raw";
    e.text_normalized = "Cleaned.";
    EXPECT_EQ(hv::card_body(e, false).text, "Cleaned.");
    EXPECT_EQ(hv::card_body(e, true).text, "raw");
}

// The member is set up before the constructor body, so tzset already reads UTC. The destructor
// body runs before the member is destroyed, so it clears TZ itself and calls tzset again; without
// that call the C library could keep using UTC in later tests.
struct UtcZone : ::testing::Test {
    qv::testing::ScopedEnv tz{"TZ", "UTC"};
    UtcZone() { tzset(); }
    ~UtcZone() override {
        tz.set("TZ", std::nullopt);
        tzset();
    }
};

// Milliseconds of a UTC date and time.
std::uint64_t utc_ms(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    // The tm fields count years from 1900 and months from 0, so May 2024 becomes 124 and 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
#ifdef _WIN32
    return static_cast<std::uint64_t>(_mkgmtime(&tm)) * 1000;
#else
    // Reads the fields as UTC whatever TZ says, unlike mktime, and gives seconds, hence the factor
    // of 1000.
    return static_cast<std::uint64_t>(timegm(&tm)) * 1000;
#endif
}

TEST_F(UtcZone, TimeLabelTodayYesterdayOrTheDate) {
    const std::uint64_t now = utc_ms(2024, 5, 4, 0, 1);
    // Only two minutes lie between the two times, yet the label says yesterday: the calendar date
    // decides, not the hours passed.
    EXPECT_EQ(hv::card_time_label(utc_ms(2024, 5, 3, 23, 59), now), "Yesterday 23:59");
    EXPECT_EQ(hv::card_time_label(utc_ms(2024, 5, 4, 0, 0), now), "Today 00:00");
    EXPECT_EQ(hv::card_time_label(utc_ms(2024, 5, 4, 9, 15), utc_ms(2024, 5, 4, 18, 0)), "Today 09:15");
    EXPECT_EQ(hv::card_time_label(utc_ms(2024, 5, 2, 9, 15), now), "2024-05-02 09:15");
    // Just after the epoch "yesterday" is the epoch's own day.
    EXPECT_EQ(hv::card_time_label(0, 60'000), "Today 00:00");
}

TEST_F(UtcZone, TimeLabelOfATimeThatCannotBeConverted) {
    const std::uint64_t now = utc_ms(2024, 5, 4, 0, 1);
    const std::uint64_t bad = 42;
    // Fails for the one chosen value and converts all others properly, so now still has a real
    // date to compare with. The zero text also shows the reshaping: the last dash becomes a space
    // and the time gets its colon.
    auto format = [](std::uint64_t ms) {
        return ms == bad ? std::string("0000-00-00-0000") : qv::dictation::format_local_time(ms);
    };
    EXPECT_EQ(hv::card_time_label(bad, now, format), "0000-00-00 00:00");
}

// File time counts 100-nanosecond steps from 1601. The value times 10,000, plus the
// 116,444,736,000,000,000 steps up to 1970, passes 2^63 by about half a second.
TEST_F(UtcZone, TimeLabelOfATimeTheSystemRefuses) {
#ifdef _WIN32
    // Its file time passes 2^63, which FileTimeToSystemTime refuses.
    EXPECT_EQ(hv::card_time_label(910'692'730'086'000, utc_ms(2024, 5, 4, 0, 1)), "0000-00-00 00:00");
#else
    GTEST_SKIP() << "localtime_r converts every 64-bit time; the injected formatter stands for it";
#endif
}

// Starts with all three variables cleared, so a test sees only the folders it makes in the scratch
// directory, not those of the user running it.
struct DownloadsFolder : ::testing::Test {
    qv::testing::TempDir dir;
    qv::testing::ScopedEnv env;
    DownloadsFolder() {
        env.set("XDG_DOWNLOAD_DIR", std::nullopt);
        env.set("HOME", std::nullopt);
        env.set("USERPROFILE", std::nullopt);
    }
    std::filesystem::path folder(const std::string& name) {
        std::filesystem::create_directories(dir / name);
        return dir / name;
    }
};

TEST_F(DownloadsFolder, FirstMatchWins) {
    // Both candidates exist, so the result shows the order. The XDG folder is used as it stands,
    // while HOME needs a Downloads folder inside it.
    std::filesystem::path xdg = folder("xdg");
    std::filesystem::path home = folder("home");
    std::filesystem::create_directories(home / "Downloads");
    env.set("XDG_DOWNLOAD_DIR", xdg.string());
    env.set("HOME", home.string());
    // A failed search turns into an empty path here and shows up as a plain mismatch.
    EXPECT_EQ(hv::find_downloads_folder().value_or(""), xdg);
    // XDG_DOWNLOAD_DIR naming a file: HOME's Downloads.
    std::ofstream(dir / "a-file") << "x";
    env.set("XDG_DOWNLOAD_DIR", (dir / "a-file").string());
    EXPECT_EQ(hv::find_downloads_folder().value_or(""), home / "Downloads");
}

TEST_F(DownloadsFolder, UserProfileOnlyWithoutHome) {
    std::filesystem::path profile = folder("profile");
    std::filesystem::create_directories(profile / "Downloads");
    env.set("USERPROFILE", profile.string());
    EXPECT_EQ(hv::find_downloads_folder().value_or(""), profile / "Downloads");
    // HOME set but without Downloads: USERPROFILE is not tried.
    env.set("HOME", folder("bare-home").string());
    auto found = hv::find_downloads_folder();
    // ASSERT stops the test here, since there is no error to read from a search that succeeded.
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "there is no Downloads folder");
}

// With no variable set the search reports an error and does not fall back to some other folder.
TEST_F(DownloadsFolder, NothingSet) {
    auto found = hv::find_downloads_folder();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "there is no Downloads folder");
}

}  // namespace
