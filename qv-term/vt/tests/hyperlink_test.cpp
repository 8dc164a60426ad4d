// OSC 8 hyperlinks on cells, and the spans of a link.

#include "support.h"

#include <gtest/gtest.h>

using namespace qv::term;
using namespace qv::term::testing;

namespace {

// Rows count from the top of what is shown now, since the display offset goes along: after
// scrolling back, row 0 is a line of the history. A cell without a link gives an empty string.
std::string uri_at(const Terminal& t, int column, int row) {
    auto link = t.hyperlink_at(column, row, t.display_offset());
    return link ? link->uri : "";
}

}  // namespace

TEST(Hyperlinks, CoverExactlyTheCellsWrittenWhileOpen) {
    Terminal t(config(3, 20));
    feed(
        t,
        "a\x1b]8;;https://example.org\x1b\\link\x1b]8;;\x1b\\b\x1b]8;id=x:k=v;file:///tmp\x07日\x1b]8;;\x07");
    const std::string uris[] = {"",
                                "https://example.org",
                                "https://example.org",
                                "https://example.org",
                                "https://example.org",
                                "",
                                "file:///tmp",
                                "file:///tmp",
                                ""};
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(uri_at(t, x, 0), uris[x]) << x;
    EXPECT_EQ(t.hyperlink_at(6, 0, 0)->id, "x");
    EXPECT_EQ(t.hyperlink_at(1, 0, 0)->id, "");
    // A span is a row, its first column and the column after its last, so "link" in columns 1 to 4
    // gives {0, 1, 5}.
    EXPECT_EQ(t.hyperlink_spans(2, 0, 0), (std::vector<LinkSpan>{{0, 1, 5}}));
    EXPECT_EQ(t.hyperlink_spans(7, 0, 0), (std::vector<LinkSpan>{{0, 6, 8}}));
    EXPECT_TRUE(t.hyperlink_spans(0, 0, 0).empty());
}

TEST(Hyperlinks, EqualIdentifierAndUriFormOneLink) {
    Terminal t(config(4, 10));
    feed(t, "\x1b]8;id=1;http://a\x07one\x1b]8;;\x07 \x1b]8;id=1;http://a\x07two\x1b]8;;\x07\r\n");
    feed(t, "\x1b]8;id=2;http://a\x07three\x1b]8;;\x07\r\n");
    feed(t, "\x1b]8;;http://b\x07wrapped over rows\x1b]8;;\x07");
    // The unlinked space in column 3 splits the link into two spans on one row. The third word has
    // the same URI but another id, so it is not among them.
    EXPECT_EQ(t.hyperlink_spans(1, 0, 0), (std::vector<LinkSpan>{{0, 0, 3}, {0, 4, 7}}));
    EXPECT_EQ(t.hyperlink_spans(0, 1, 0), (std::vector<LinkSpan>{{1, 0, 5}}));
    // Without an id, text written under one opening is still one link: its 17 characters fill row
    // 2 and seven columns of row 3.
    EXPECT_EQ(t.hyperlink_spans(0, 3, 0), (std::vector<LinkSpan>{{2, 0, 10}, {3, 0, 7}}));
    // Links are kept with their text in the history.
    feed(t, "\r\n\r\n");
    t.scroll_display(Scroll::delta(2));
    EXPECT_EQ(uri_at(t, 1, 0), "http://a");
    EXPECT_EQ(t.snapshot().rows[0].hyperlink(t.snapshot().rows[0].cells[1])->uri, "http://a");
    EXPECT_EQ(t.hyperlink_spans(1, 0, 2), (std::vector<LinkSpan>{{0, 0, 3}, {0, 4, 7}}));
}

TEST(Hyperlinks, AFullHistoryKeepsTheLinksAndMarksOfItsNewestLines) {
    Terminal t(config(2, 10, 2));
    for (int i = 0; i < 8; ++i) {
        feed(t, "\x1b]8;;http://" + std::to_string(i) + "\x07" + "xe\xcc\x81" + "\x1b]8;;\x07\r\n");
    }
    ASSERT_EQ(t.history_size(), 2);
    for (int k = 1; k <= 2; ++k) {
        const Row* row = t.line(-k);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->hyperlink(row->cells[1]), nullptr);
        // line(-1) is the newest line of the history: k = 1 gives 6 and k = 2 gives 5.
        EXPECT_EQ(row->hyperlink(row->cells[1])->uri, "http://" + std::to_string(7 - k));
        EXPECT_EQ(row->combining(row->cells[1]), U"\u0301");
    }
}

TEST(Hyperlinks, AFullResetClosesTheLink) {
    Terminal t(config(2, 10));
    feed(t,
         "\x1b]8;;http://a\x07"
         "a\x1b"
         "cb");
    EXPECT_EQ(uri_at(t, 0, 0), "");
}

TEST(Hyperlinks, OverlongPartsMakeNoLink) {
    const std::string long_uri = "http://a/" + std::string(2083 - 9, 'x');
    struct Case {
        std::string params;
        std::string uri;
        bool linked;
    };
    const Case cases[] = {
        {"", long_uri, true},
        {"", long_uri + "x", false},
        {"id=" + std::string(250, 'i'), "http://a", true},
        {"id=" + std::string(251, 'i'), "http://a", false},
    };
    for (const Case& c : cases) {
        Terminal t(config(2, 10));
        // An open link is closed by one that is refused.
        feed(t, "\x1b]8;;http://open\x07" + std::string("a") + "\x1b]8;" + c.params + ";" + c.uri + "\x07" +
                    "b" + "\x1b]8;;\x07");
        EXPECT_EQ(uri_at(t, 0, 0), "http://open");
        // The refused link leaves "b" with no URI at all, neither its own nor that of the link
        // open before it.
        EXPECT_EQ(uri_at(t, 1, 0), c.linked ? c.uri : "") << c.params.size() << " " << c.uri.size();
    }
}

TEST(Hyperlinks, CombiningCharactersOnLinkedCellsKeepTheLink) {
    Terminal t(config(2, 10));
    feed(t,
         "\x1b]8;;http://c\x07"
         "ae\xcc\x81"
         "b\x1b]8;;\x07");
    EXPECT_EQ(uri_at(t, 1, 0), "http://c");
    EXPECT_EQ(t.line(0)->combining(t.line(0)->cells[1]), U"\u0301");
    EXPECT_EQ(t.line(0)->combining(t.line(0)->cells[0]), U"");
    // The mark takes no column, so the three letters make a span that ends at 3.
    EXPECT_EQ(t.hyperlink_spans(0, 0, 0), (std::vector<LinkSpan>{{0, 0, 3}}));
}
