// A session on the fake pseudo-console: its start, its threads, its events and its
// operations, with the program played by the test.

#include "qv-term/session.h"

#include "qv-testing/testing.h"
#include "session_support.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::term;
using namespace qv::term::testing;
using qv::config::Osc52;

// A start can fail at several steps; each must give the right kind and a message naming what was
// tried. A failed reader counts as a failure to open the pty, and an empty command is called the
// default shell.
TEST(Session, StartFailuresSayWhatFailed) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::function<void(FakePtyWorld&)> arrange;
        SpawnError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"no pty",
         {"prog"},
         [](FakePtyWorld& w) { w.fail_open("no ptys left"); },
         SpawnError::Kind::open_pty,
         "cannot open a pty: no ptys left"},
        {"no start",
         {"prog", "x"},
         [](FakePtyWorld& w) { w.fail_start("No such file or directory (os error 2)"); },
         SpawnError::Kind::start,
         "cannot start prog: No such file or directory (os error 2)"},
        {"no default shell",
         {},
         [](FakePtyWorld& w) { w.fail_start("gone"); },
         SpawnError::Kind::start,
         "cannot start the default shell: gone"},
        {"no reader",
         {"prog"},
         [](FakePtyWorld& w) { w.fail_reader("bad handle"); },
         SpawnError::Kind::open_pty,
         "cannot open a pty: bad handle"},
    };
    // spawn_shell is called directly, because FakeSession throws on a failed start and fills an
    // empty argv with "prog", which would hide the default shell case.
    for (const Case& c : cases) {
        auto world = std::make_shared<FakePtyWorld>();
        c.arrange(*world);
        SessionSetup setup;
        setup.spawner = std::make_shared<FakePtySpawner>(world);
        SpawnOptions options;
        options.argv = c.argv;
        auto session = spawn_shell(
            options, TerminalOptions{}, [] {}, setup);
        // Fatal, since the error may be read only when there is no session.
        ASSERT_FALSE(session) << c.what;
        EXPECT_EQ(session.error().kind, c.kind) << c.what;
        EXPECT_EQ(session.error().message(), c.message) << c.what;
    }
}

// Checks that the size, command, environment and folder reach the pseudo-console, and that the
// session reports the clamped size and not the one asked for.
TEST(Session, StartsTheCommandWithItsEnvironmentFolderAndClampedSize) {
    qv::testing::TempDir dir;
    SpawnOptions spawn;
    spawn.argv = {"prog", "a b", "c"};
    spawn.env = {{"TERM", "vt100"}, {"EDITOR", "vi"}};
    spawn.env_remove = {"TERM", "SECRET"};
    spawn.cwd = dir.path();
    spawn.size = GridSize{0, 0, 8, 16};
    FakeSession s(TerminalOptions{}, spawn);
    ASSERT_EQ(s.world->opened().size(), 1u);
    // Rows come first: 1 row and 2 columns, then 2 * 8 = 16 and 1 * 16 = 16 pixels.
    EXPECT_EQ(s.world->opened()[0], (PtySize{1, 2, 16, 16}));
    auto started = s.world->started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "prog");
    EXPECT_EQ(started[0].args, (std::vector<std::string>{"a b", "c"}));
    // The removals are passed on unchanged, even for TERM, which is also set.
    EXPECT_EQ(started[0].env_remove, (std::vector<std::string>{"TERM", "SECRET"}));
    // Four pairs from the terminal itself and the two given here; the given ones follow, so the
    // profile's TERM is at index 4.
    ASSERT_EQ(started[0].env_set.size(), 6u);
    EXPECT_EQ(started[0].env_set[4], (std::pair<std::string, std::string>{"TERM", "vt100"}));
    EXPECT_EQ(started[0].cwd, dir.path());
    EXPECT_EQ(s->pty_size(), (GridSize{2, 1, 8, 16}));
    EXPECT_EQ(s->snapshot_terminal().columns, 2);
    EXPECT_EQ(s->child_pid(), 4242u);
}

// However much output comes, the view is woken once until it clears the flag; reads are
// at most 64 KiB and the counter takes every byte.
TEST(Session, OutputIsCountedAndWakesTheViewOncePerDrain) {
    FakeSession s;
    // 200 KiB, which takes at least four reads of the largest size.
    s.world->push_output(std::string(204800, 'x'));
    ASSERT_TRUE(eventually([&] { return s->output_generation() == 204800; }));
    ASSERT_TRUE(eventually([&] { return s.wakes.value() == 1; }));
    for (std::size_t size : s.world->read_buffer_sizes())
        EXPECT_LE(size, 65536u);
    // output() returns only when the bytes have been parsed, so a second wake for them would have
    // had its chance to show.
    s.output("more");
    EXPECT_EQ(s.wakes.value(), 1);
    // Clearing the flag allows the next wake; the count then goes from 1 to 2.
    s->clear_wake_pending();
    s.output("again");
    EXPECT_EQ(s.wakes.value(), 2);
}

// A program that reads slowly gets what queued meanwhile in one write; a chunk is never
// split, so a write may pass 64 KiB by the last chunk taken.
TEST(Session, TheWriterMergesWhatQueuesWhileAWriteWaits) {
    FakeSession s;
    s.world->hold_writes(true);
    s->send_input("k");
    // The first write must be stuck before more is queued, or it could take some of the following
    // input with it.
    ASSERT_TRUE(eventually([&] { return s.world->a_write_waits(); }));
    for (int i = 0; i < 99; ++i)
        s->send_input("k");
    // With the 99 keys this makes 40099 bytes, below 64 KiB, so the next chunk is still taken.
    // That brings it to 80099, and the third chunk has to wait for a write of its own.
    s->send_input(std::string(40000, 'a'));
    s->send_input(std::string(40000, 'b'));
    s->send_input(std::string(40000, 'c'));
    s.world->hold_writes(false);
    ASSERT_TRUE(s.world->wait_for_input(std::string(40000, 'c'), 5s));
    auto writes = s.world->writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], "k");
    EXPECT_EQ(writes[1], std::string(99, 'k') + std::string(40000, 'a') + std::string(40000, 'b'));
    EXPECT_EQ(writes[2], std::string(40000, 'c'));
    // One flush for each write. The last may come after its bytes have arrived, so it is polled
    // for.
    EXPECT_TRUE(eventually([&] { return s.world->flushes() == 3u; }));
}

// However the program ends, the session must report it in one event and keep the status for later
// calls. A wait that fails counts as an end too, with code 255 and no reason.
TEST(Session, TheEndIsReportedOnceAfterTheFlagIsSet) {
    struct Case {
        const char* what;
        std::function<void(FakePtyWorld&)> end;
        TerminalExit exit;
    };
    const Case cases[] = {
        {"a code",
         [](FakePtyWorld& w) {
             w.exit_child({std::nullopt, 3});
         },
         {std::nullopt, 3}},
        {"a reason",
         [](FakePtyWorld& w) {
             w.exit_child({"SIGTERM", 143});
         },
         {"SIGTERM", 143}},
        {"a failed wait", [](FakePtyWorld& w) { w.fail_wait("lost"); }, {std::nullopt, 255}},
    };
    for (const Case& c : cases) {
        FakeSession s;
        EXPECT_FALSE(s->exited());
        EXPECT_FALSE(s->exit_status());
        // A limit of zero only asks: it returns at once, and false while the program runs.
        EXPECT_FALSE(s->wait_for_exit(0ms));
        c.end(*s.world);
        std::vector<TerminalEvent> events;
        ASSERT_TRUE(eventually([&] {
            // Draining takes events out of the session, so they are gathered across polls.
            auto more = drain(*s);
            events.insert(events.end(), more.begin(), more.end());
            // The flag is set before the event is queued.
            if (!events_of<terminal_event::ChildExited>(events).empty()) {
                // Checked in the same poll that first sees the event; a check after the loop could
                // miss a flag that was set too late.
                EXPECT_TRUE(s->exited()) << c.what;
            }
            return !events_of<terminal_event::ChildExited>(events).empty();
        })) << c.what;
        // Gives a second, unwanted report time to arrive before the exits are counted.
        std::this_thread::sleep_for(50ms);
        auto later = drain(*s);
        events.insert(events.end(), later.begin(), later.end());
        auto exits = events_of<terminal_event::ChildExited>(events);
        ASSERT_EQ(exits.size(), 1u) << c.what;
        EXPECT_EQ(exits[0].exit, c.exit) << c.what;
        // The status stays readable after the event has been taken from the queue.
        EXPECT_EQ(s->exit_status(), c.exit) << c.what;
        EXPECT_TRUE(s->wait_for_exit(0ms)) << c.what;
        EXPECT_GE(s.wakes.value(), 1) << c.what;
    }
}

TEST(Session, TitlesAndTheBellAreQueuedInOrder) {
    FakeSession s;
    // The first \x07 only ends the title sequence, the second is the bell itself. The last
    // sequence sets an empty title, which is reported as a reset and not as an empty text.
    s.output("\x1b]0;first\x07\x07\x1b]2;\x07");
    auto events = drain(*s);
    // Fatal, because the checks below index the events by position.
    ASSERT_EQ(events.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<terminal_event::Title>(events[0]));
    EXPECT_EQ(std::get<terminal_event::Title>(events[0]).text, "first");
    EXPECT_TRUE(std::holds_alternative<terminal_event::Bell>(events[1]));
    EXPECT_TRUE(std::holds_alternative<terminal_event::ResetTitle>(events[2]));
}

// Storing needs the write policy and loading needs read_write. A refused request is dropped
// without an event and without an answer.
TEST(Session, TheClipboardPolicyDecidesWhatAProgramMayDo) {
    struct Case {
        Osc52 policy;
        std::size_t stores, loads;
    };
    const Case cases[] = {{Osc52::off, 0, 0}, {Osc52::write, 1, 0}, {Osc52::read_write, 1, 1}};
    for (const Case& c : cases) {
        TerminalOptions options;
        options.osc52 = c.policy;
        FakeSession s(options);
        // Store "hi", then ask for the clipboard.
        s.output("\x1b]52;c;aGk=\x07\x1b]52;c;?\x07");
        auto events = drain(*s);
        auto stores = events_of<terminal_event::ClipboardStore>(events);
        auto loads = events_of<terminal_event::ClipboardLoad>(events);
        ASSERT_EQ(stores.size(), c.stores) << static_cast<int>(c.policy);
        ASSERT_EQ(loads.size(), c.loads) << static_cast<int>(c.policy);
        if (!stores.empty()) {
            EXPECT_EQ(stores[0].text, "hi");
        }
        if (!loads.empty()) {
            // reply only builds the answer as text; sending it is left to the caller, which is why
            // the program's input stays empty below.
            EXPECT_EQ(loads[0].responder.reply("hi"), "\x1b]52;c;aGk=\x07");
        }
        // Nothing answers the program by itself.
        EXPECT_EQ(s.input(), "") << static_cast<int>(c.policy);
    }
}

// The input grows over the whole test, so each expectation repeats the earlier answers before the
// new one.
TEST(Session, ColourQueriesAreAnsweredFromThePaletteUnlessOverridden) {
    TerminalOptions options;
    options.palette[1] = Rgb{0x11, 0x22, 0x33};
    // Entry 16 is the default text colour, the one a query with code 10 asks for.
    options.palette[16] = Rgb{1, 2, 3};
    FakeSession s(options);
    s.output("\x1b]10;?\x07");
    // Each byte is doubled to make four digits: 0x01 is sent as 0101.
    EXPECT_TRUE(s.input_becomes("\x1b]10;rgb:0101/0202/0303\x07"));
    // An answer ends the way its query did: this one with ESC and a backslash, the one before with
    // BEL.
    s.output("\x1b]4;1;?\x1b\\");
    EXPECT_TRUE(s.input_becomes("\x1b]10;rgb:0101/0202/0303\x07\x1b]4;1;rgb:1111/2222/3333\x1b\\"));
    // The view's new palette answers from now on; a program's override wins over it.
    Palette changed = options.palette;
    changed[16] = Rgb{0xaa, 0xbb, 0xcc};
    s->set_palette(changed);
    s.output("\x1b]10;?\x07");
    // The override and the query arrive together, so the answer must already use the colour set
    // just before it.
    s.output("\x1b]10;rgb:ff/00/80\x07\x1b]10;?\x07");
    EXPECT_TRUE(
        s.input_becomes("\x1b]10;rgb:0101/0202/0303\x07\x1b]4;1;rgb:1111/2222/3333\x1b\\"
                        "\x1b]10;rgb:aaaa/bbbb/cccc\x07\x1b]10;rgb:ffff/0000/8080\x07"));
}

// The answer gives the height before the width, each as cells times cell size.
TEST(Session, TheTextAreaIsReportedInPixels) {
    SpawnOptions spawn;
    spawn.size = GridSize{80, 24, 9, 18};
    FakeSession s(TerminalOptions{}, spawn);
    s.output("\x1b[14t");
    // 24 * 18 = 432 and 80 * 9 = 720. No polling is needed: this answer is in the input before the
    // status answer that output() waits for.
    EXPECT_EQ(s.input(), "\x1b[4;432;720t");
    s->resize(GridSize{100, 30, 10, 20});
    s.output("\x1b[14t");
    // After the resize the same request gives 30 * 20 = 600 and 100 * 10 = 1000.
    EXPECT_EQ(s.input(), "\x1b[4;432;720t\x1b[4;600;1000t");
}

TEST(Session, AnOpenSynchronizedUpdateIsEndedAboutAHundredFiftyMillisecondsLater) {
    FakeSession s;
    auto start = std::chrono::steady_clock::now();
    s.world->push_output("\x1b[?2026hheld");
    // Eight bytes of escape sequence and four of text. The counter shows that they were read, not
    // that they can be seen.
    ASSERT_TRUE(eventually([&] { return s->output_generation() == 12; }));
    // Held back until the deadline, 150 ms after the parse (so after `start`) at the earliest.
    std::string screen = s->read_screen_text();
    // The clock is read after the screen: if it is still early now, it was early then. On a slow
    // machine the deadline may have passed, and the check is left out.
    if (std::chrono::steady_clock::now() - start < 140ms) {
        EXPECT_EQ(screen.substr(0, 1), "\n");
    }
    // Without pty-sync nothing would ever end it: the program sends nothing more.
    ASSERT_TRUE(eventually([&] { return s->read_screen_text().starts_with("held\n"); }));
    // Ten milliseconds less than the deadline, to leave some room in the timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
}

// Output that ends inside an update is applied at its end, not at the deadline: seen
// sooner than pty-sync could have (tried a few times, as a loaded machine may be slow).
TEST(Session, AnUpdateOpenAtTheEndOfOutputIsAppliedThen) {
    // One attempt that beats the deadline is proof enough; each attempt gets a new session and a
    // new clock.
    bool before_the_deadline = false;
    for (int attempt = 0; attempt < 3 && !before_the_deadline; ++attempt) {
        FakeSession s;
        auto start = std::chrono::steady_clock::now();
        s.world->push_output("\x1b[?2026hheld");
        // Ends the output while the program itself has not exited, so it is the end of output that
        // applies the update.
        s.world->end_output();
        ASSERT_TRUE(eventually([&] { return s->read_screen_text().starts_with("held\n"); }));
        before_the_deadline = std::chrono::steady_clock::now() - start < 140ms;
    }
    EXPECT_TRUE(before_the_deadline);
}

// The offset counts lines back from the bottom. It stays between 0 and the length of the history,
// whatever the step asks for.
TEST(Session, ScrollingTheHistory) {
    SpawnOptions spawn;
    // Eight lines on five rows push three into the history, so 3 is the largest offset.
    spawn.size = GridSize{20, 5, 0, 0};
    FakeSession s(TerminalOptions{}, spawn);
    s.output("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8");  // 3 lines of history
    auto offset = [&] { return s->snapshot_terminal().display_offset; };
    struct Step {
        Scroll scroll;
        int offset;
    };
    // Each step starts where the last one ended: 5 up stops at 3, 1 down gives 2, 10 down stops at
    // 0. A page of five rows is cut to 3 as well.
    const Step steps[] = {
        {Scroll::delta(5), 3}, {Scroll::delta(-1), 2}, {Scroll::delta(-10), 0},
        {Scroll::delta(0), 0}, {Scroll::page_up(), 3}, {Scroll::page_down(), 0},
        {Scroll::top(), 3},    {Scroll::top(), 3},     {Scroll::bottom(), 0},
    };
    for (const Step& step : steps) {
        std::uint64_t before = s->redraw_generation();
        s->scroll_display(step.scroll);
        EXPECT_EQ(offset(), step.offset);
        // This holds for steps that move nothing too, such as a delta of 0 or a second jump to the
        // top.
        EXPECT_EQ(s->redraw_generation(), before + 1) << "every scroll repaints once";
    }
    // Typing and pasting scroll to the bottom; plain sends do not.
    s->scroll_display(Scroll::top());
    s->send_input("report");
    EXPECT_EQ(offset(), 3);
    s->write_input("k");
    EXPECT_EQ(offset(), 0);
    s->scroll_display(Scroll::top());
    s->paste_text("p");
    EXPECT_EQ(offset(), 0);
    // All three ways of sending reach the program, in the order of the calls.
    ASSERT_TRUE(s.world->wait_for_input("reportkp", 5s));
}

// The new size is clamped and compared with the stored one. If they are equal, neither the view
// nor the program hears of it.
TEST(Session, AResizeToTheStoredSizeChangesNothing) {
    SpawnOptions spawn;
    spawn.size = GridSize{80, 24, 9, 18};
    FakeSession s(TerminalOptions{}, spawn);
    std::uint64_t before = s->redraw_generation();
    s->resize(GridSize{80, 24, 9, 18});
    EXPECT_EQ(s->redraw_generation(), before);
    EXPECT_TRUE(s.world->resizes().empty());
    // No columns become 2, so the pty gets 30 rows, 2 columns, 2 * 9 = 18 and 30 * 18 = 540
    // pixels.
    s->resize(GridSize{0, 30, 9, 18});
    EXPECT_EQ(s->redraw_generation(), before + 1);
    EXPECT_EQ(s->pty_size(), (GridSize{2, 30, 9, 18}));
    EXPECT_EQ(s.world->resizes(), (std::vector<PtySize>{{30, 2, 18, 540}}));
    EXPECT_EQ(s->snapshot_terminal().columns, 2);
    s->resize(GridSize{2, 30, 10, 18});  // a cell size alone is a change too
    EXPECT_EQ(s.world->resizes().size(), 2u);
}

// Without the mode, line ends become the carriage return a key press would send, and control
// characters are taken out. With it, the text goes between two markers and keeps its line feeds.
TEST(Session, PastesFollowTheProgramsBracketedPasteMode) {
    FakeSession s;
    // The pasted end marker loses its ESC, so just the harmless text [201~ is left of it; the \x03
    // disappears too.
    s->paste_text("ls\r\necho \x1b[201~\x03hi\n");
    // A paste is written by another thread, so the test waits for its last bytes before it
    // compares.
    ASSERT_TRUE(s.world->wait_for_input("hi\r", 5s));
    EXPECT_EQ(s.input(), "ls\recho [201~hi\r");
    // output() returns after the parse, so the mode is on before the next paste.
    s.output("\x1b[?2004h");
    s->paste_text("a\nb\n");
    ASSERT_TRUE(s.world->wait_for_input("\x1b[201~", 5s));
    EXPECT_EQ(s.input(), "ls\recho [201~hi\r\x1b[200~a\nb\n\x1b[201~");
}

TEST(Session, ScreenTextHasARowPerLineAndRecentLinesJoinWrappedRows) {
    FakeSession s;
    s.output("$ ");
    // Blanks at the end of a row are cut, and empty rows still give a line: 1 + 23 make the 24
    // rows.
    EXPECT_EQ(s->read_screen_text(), "$\n" + std::string(23, '\n'));
    // On 80 columns this wraps into rows of 80, 80 and 40.
    std::string command(200, 'c');
    s.output("\r\n" + command + "\r\n$ ");
    std::string rows =
        "$\n" + command.substr(0, 80) + "\n" + command.substr(80, 80) + "\n" + command.substr(160) + "\n";
    // Five rows are used by now, which leaves 19 empty ones.
    EXPECT_EQ(s->read_screen_text(), rows + "$\n" + std::string(19, '\n'));
    // The three wrapped rows come back as the one line the program wrote.
    EXPECT_EQ(s->read_recent_lines(1000), "$\n" + command + "\n$\n" + std::string(19, '\n'));
    // 10 lines of history: a count of 1000 gives them all and the screen.
    FakeSession t;
    std::string lines;
    for (int i = 0; i < 33; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    t.output(lines);
    std::string recent = t->read_recent_lines(1000);
    EXPECT_TRUE(recent.starts_with("line 0\nline 1\n")) << recent;
    // The 33 lines and the empty row after them make 34, ten more than the screen holds.
    EXPECT_EQ(std::count(recent.begin(), recent.end(), '\n'), 34);
    EXPECT_TRUE(t->read_recent_lines(0).starts_with("line 10\n"));
}

TEST(Session, ASelectionReadsAcrossAWrappedLine) {
    FakeSession s;
    EXPECT_FALSE(s->read_selection_text());
    std::string text;
    // Neighbouring letters differ, so a missing or shifted cell shows in the comparison.
    for (int i = 0; i < 100; ++i)
        text += static_cast<char>('a' + i % 26);
    s.output(text);
    {
        // The emulator is locked while the selection is set, and the block gives the lock back
        // before the text is read.
        auto emulator = s->lock_emulator();
        emulator->start_selection(SelectionType::simple, Anchor{0, 0, Side::left});
        // 100 characters fill 80 columns and 20 of the next row, so the last one is in column 19
        // of row 1. Its right side is given so that it is included.
        emulator->update_selection(Anchor{19, 1, Side::right});
    }
    // The wrap is not a line break, so none may appear in the text.
    EXPECT_EQ(s->read_selection_text(), text);
    {
        auto emulator = s->lock_emulator();
        // A start without an update spans no cell.
        emulator->start_selection(SelectionType::simple, Anchor{5, 0, Side::left});
    }
    EXPECT_FALSE(s->read_selection_text()) << "an empty selection reads as none";
}

TEST(Session, HyperlinksOfShownCells) {
    FakeSession s;
    // "see " takes columns 0 to 3 and the link 4 to 9, so its span is {0, 4, 10} with the end
    // exclusive.
    s.output("see \x1b]8;;https://example.org/\x1b\\a link\x1b]8;;\x1b\\ here");
    EXPECT_EQ(s->hyperlink_at(5, 0, 0), "https://example.org/");
    EXPECT_EQ(s->hyperlink_at(0, 0, 0), std::nullopt);
    EXPECT_EQ(s->hyperlink_spans(5, 0, 0), (std::vector<LinkSpan>{{0, 4, 10}}));
    // Column 11 is in the plain text after the link.
    EXPECT_TRUE(s->hyperlink_spans(11, 0, 0).empty());
}

// Nobody ends the program here, so the exit can only come from the reaper. The job is ended once,
// and the program is not killed separately.
TEST(Session, TheReaperEndsTheJobOnlyAfterTheGrace) {
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 300ms);
    auto start = std::chrono::steady_clock::now();
    s->terminate_child();
    ASSERT_TRUE(s->wait_for_exit(5s));
    // Slightly less than the grace, to leave room for the clocks.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
    EXPECT_EQ(s.world->job_terminations(), 1u);
    EXPECT_EQ(s.world->kills(), 0u);
    // The status is polled for instead of being expected the moment the wait returns.
    ASSERT_TRUE(eventually([&] { return s->exit_status().has_value(); }));
    EXPECT_EQ(s->exit_status(), (TerminalExit{std::nullopt, 1}));
}

TEST(Session, AProgramThatEndsInItsGraceIsLeftAlone) {
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 1500ms);
    // Taken before the reaper starts, so that the later sleep can be measured against the whole
    // grace.
    auto start = std::chrono::steady_clock::now();
    s->terminate_child();
    s.world->exit_child({std::nullopt, 0});
    // The program ends well within its 1500 ms, and its own code 0 must stay the reported status.
    ASSERT_TRUE(s->wait_for_exit(5s));
    // Past the grace: the reaper has decided.
    std::this_thread::sleep_until(start + 1700ms);
    EXPECT_EQ(s.world->job_terminations(), 0u);
    EXPECT_EQ(s->exit_status(), (TerminalExit{std::nullopt, 0}));
    // After the end no reaper starts at all.
    s->terminate_child();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(s.world->job_terminations(), 0u);
}

// The wait thread marks the end also when the session has gone meanwhile, so a reaper that
// outlives the session leaves a program that ended in its grace alone.
TEST(Session, AReaperOutlivingItsSessionSeesTheProgramEnd) {
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 2000ms);
    s->terminate_child();
    s.release();
    // The program may end only after the session is gone, or the test would not cover a reaper
    // left on its own.
    ASSERT_TRUE(eventually([&] { return s.world->closed(); }));
    s.world->exit_child({std::nullopt, 0});
    // The reaper lets the job go once it sees the end (or, failing that, after its grace).
    ASSERT_TRUE(eventually([&] { return s.world->job_released(); }));
    // The job is let go on either path; that it was not terminated shows that the reaper saw the
    // end.
    EXPECT_EQ(s.world->job_terminations(), 0u);
}

// Without a job the program itself is ended, so no pane leaves it running.
TEST(Session, WithoutAJobTheReaperEndsTheProgramItself) {
    // The short grace lets the reaper act soon; with no job it has to fall back to killing the
    // process.
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 100ms, [](FakePtyWorld& w) { w.set_job(false); });
    s->terminate_child();
    ASSERT_TRUE(s->wait_for_exit(5s));
    EXPECT_EQ(s.world->kills(), 1u);
}

// terminate_child does nothing without a process id, even though a job exists. The session goes on
// as before.
TEST(Session, WithoutAProcessIdNothingIsEnded) {
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 50ms, [](FakePtyWorld& w) { w.set_pid(std::nullopt); });
    EXPECT_EQ(s->child_pid(), std::nullopt);
    s->terminate_child();
    // Four times the grace, so a reaper started by mistake would have acted by now.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(s.world->kills(), 0u);
    EXPECT_EQ(s.world->job_terminations(), 0u);
    EXPECT_FALSE(s->exited());
    EXPECT_FALSE(s->shell_is_idle());
    // The job still goes with the session.
    EXPECT_FALSE(s.world->job_released());
    s.release();
    // Checked without polling: with no reaper holding it, the job must be gone when release()
    // returns.
    EXPECT_TRUE(s.world->job_released());
}

// Releasing the last handle closes the console and releases the job, which ends what
// still runs; a reaper that still waits holds the job until it decides.
TEST(Session, ReleasingTheLastHandleClosesTheConsoleAndTheJob) {
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 3000ms);
    WeakTerminalSession weak = s->downgrade();
    // The upgraded handle is a temporary that ends with this statement, so the release below still
    // drops the last one.
    EXPECT_TRUE(weak.upgrade().has_value());
    // The reaper has to start before the release, as it is what keeps the job afterwards.
    s->terminate_child();
    s.release();
    ASSERT_TRUE(eventually([&] { return s.world->closed(); }));
    // The weak handle does not keep the session alive, and neither does the waiting reaper.
    EXPECT_FALSE(weak.upgrade().has_value());
    // Still within the 3000 ms of grace: the console is closed, but the job is held.
    EXPECT_FALSE(s.world->job_released());
    // The default limit of ten seconds is well beyond the grace, after which the reaper ends the
    // job once and lets it go.
    ASSERT_TRUE(eventually([&] { return s.world->job_released(); }));
    EXPECT_EQ(s.world->job_terminations(), 1u);

    // Without a reaper the job goes with the session.
    FakeSession t;
    t.release();
    ASSERT_TRUE(eventually([&] { return t.world->job_released() && t.world->closed(); }));
}

}  // namespace
