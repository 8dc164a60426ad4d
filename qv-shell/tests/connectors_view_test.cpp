// The connectors window as the shell opens it, over a fake hub control on the test app's
// virtual clock: the status reads and their refresh, one user operation at a time, each
// button's flow from the click to the next status read, the QR code as drawn, and the
// window closed while an operation runs.

#include "agents/idle_agent_desk.h"
#include "connectors_fixture.h"
#include "dictation/idle_dictation.h"

#include "accessibility_golden.h"

#include "app/run_shell.h"
#include "qv-agents/qr.h"
#include "vela/clipboard.h"
#include "vela/kit/theme.h"

#include <algorithm>
#include <cmath>

namespace connectors_view_test {
namespace {

using namespace std::chrono_literals;
using namespace connectors_fixture;
namespace cmd = qv::shell::cmd;

// A malformed literal records a failure that quotes the text and yields a default Value, so the
// caller's test carries on. The return value is also why this is an EXPECT: an ASSERT can't be
// used in a function that returns something.
json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

TEST(ConnectorsWindow, WithNoHubItReadsOffAndShowsNoError) {
    ConnectorsBench b;
    b.open();
    // take_log empties the log as it returns it. The tests call it once after opening to drop this
    // first read, so later expectations list only what the following clicks and ticks sent.
    EXPECT_EQ(b.hub->take_log(), std::vector<std::string>{"status"}) << "one status read at once";
    EXPECT_TRUE(b.shows("Connectors and remote access"));
    EXPECT_EQ(b.text_of("status-line"), "Remote access is off. Nothing listens and nothing is connected.");
    EXPECT_EQ(b.text_of("power"), "Turn remote access on");
    EXPECT_EQ(b.element("cut"), nullptr);
    EXPECT_TRUE(b.shows("None yet. Nobody can reach this machine."));
    EXPECT_EQ(b.element("error-line"), nullptr);
    EXPECT_EQ(b.element("notice-line"), nullptr);
    EXPECT_EQ(b.element({"dev", 0}), nullptr);
    EXPECT_FALSE(b.shows("Waiting for you"));
    EXPECT_FALSE(b.disabled("pair-device"));
}

TEST(ConnectorsWindow, PowerTurnsTheHubOnAndTheNextStatusShowsIt) {
    ConnectorsBench b;
    b.open();
    b.hub->take_log();
    b.click("power");
    // The whole log is compared, so an extra or missing request fails as surely as a wrong one.
    EXPECT_EQ(b.hub->take_log(), (std::vector<std::string>{"on", "status"}))
        << "a status read follows the change";
    EXPECT_EQ(b.text_of("status-line"), "Remote access is on. 0 clients connected now.");
    EXPECT_EQ(b.text_of("power"), "Turn remote access off");
    EXPECT_EQ(b.text_of("cut"), "Cut remote access now");
    EXPECT_FALSE(b.view().busy);

    // The same button switches both ways. Its label and the request it sends follow the last
    // status read, so this press sends "off".
    b.click("power");
    EXPECT_EQ(b.hub->take_log(), (std::vector<std::string>{"off", "status"}));
    EXPECT_EQ(b.text_of("power"), "Turn remote access on");
    EXPECT_EQ(b.element("cut"), nullptr);
}

TEST(ConnectorsWindow, EveryFourSecondsOneStatusReadAlsoWhileBusy) {
    ConnectorsBench b;
    b.open();
    b.hub->take_log();
    // The clock is virtual, so the period can be pinned to the millisecond: nothing at 3999 ms,
    // one read at 4000 ms.
    b.advance(3999ms);
    EXPECT_TRUE(b.hub->take_log().empty());
    b.advance(1ms);
    EXPECT_EQ(b.hub->take_log(), std::vector<std::string>{"status"});

    // A slow power switch: the refreshes go on beside it.
    b.hold("on");
    // With "on" held, the hub has the request but hasn't answered, which keeps the view busy for
    // as long as the test needs.
    b.click("power");
    ASSERT_TRUE(b.hub->asked("on", 1));
    EXPECT_TRUE(b.view().busy);
    // The clock moves one period at a time, and each read is seen to reach the hub before the next
    // period starts.
    b.advance(4s);
    ASSERT_TRUE(b.hub->asked("status", 1));
    b.advance(4s);
    ASSERT_TRUE(b.hub->asked("status", 2));
    // A second press while busy is dropped.
    b.click("power");
    b.let_go("on");
    // Three status reads: two from the 8 seconds of refreshes and one that follows the finished
    // switch. The dropped press would have shown up as a second power request.
    EXPECT_EQ(b.hub->take_log(), (std::vector<std::string>{"on", "status", "status", "status"}));
    EXPECT_FALSE(b.view().busy);
}

TEST(ConnectorsWindow, PairingShowsTheCodeTheQrAndTheMinutesAndTheLinkIsCopied) {
    ConnectorsBench b;
    b.open();
    b.hub->take_log();
    b.click("pair-device");
    // The dash fills the channel's place in the log: a device pairing names no channel, while a
    // chat pairing logs "pair chat telegram".
    EXPECT_EQ(b.hub->take_log(), (std::vector<std::string>{"pair device -", "status"}));
    EXPECT_EQ(b.text_of("pairing-code"), "K7Q1");
    EXPECT_TRUE(b.shows("Scan the QR with the Tolvane app, or type this code on the page:"));
    EXPECT_TRUE(b.shows("Works once, for 10 more minutes."));
    const vela::ElementDebugNode* qr = nullptr;
    // The QR is found by its node kind rather than by an id, so this relies on the window having
    // no other canvas.
    for (const auto& node : b.tree().nodes)
        if (node.kind == "canvas") qr = &node;
    ASSERT_NE(qr, nullptr);
    // Each module is 4 pixels wide and the code has a margin of two modules on every side, hence
    // the + 4. A code of 25 rows gives (25 + 4) * 4 = 116 pixels.
    const float side = static_cast<float>(qv::agents::qr_modules("tv1:K7Q1")->size() + 4) * 4;
    EXPECT_EQ(qr->bounds.size.width, side);
    EXPECT_EQ(qr->bounds.size.height, side);
    EXPECT_EQ(b.text_of("status-line"), "Remote access is on. 0 clients connected now.")
        << "the hub was started";

    b.click("copy-link");
    auto item = b.t->read_from_clipboard();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->entries.size(), 1u);
    EXPECT_EQ(std::get<vela::ClipboardString>(item->entries[0]).text, "https://pair.example/K7Q1");
    EXPECT_EQ(
        b.text_of("notice-line"),
        "The link is on the clipboard: open it in the browser on this machine, or send it to your phone.");
    EXPECT_TRUE(b.hub->take_log().empty()) << "copying is no operation";

    // The minutes count down with the clock and the card goes at the expiry.
    b.advance(541s);
    // 600 - 541 leaves 59 seconds, and the part minute still counts as one. The next 59 seconds
    // reach exactly 600, the moment the card must be gone.
    EXPECT_TRUE(b.shows("Works once, for 1 more minutes."));
    b.advance(59s);
    EXPECT_EQ(b.element("pairing-card"), nullptr);
    // Expiry is judged when the window is drawn: the card disappears although the offer is still
    // stored in the view.
    EXPECT_TRUE(b.view().pairing) << "the view keeps the lapsed offer";
}

TEST(ConnectorsWindow, WhilePairingRunsCopyingWorksOtherPressesSendNothingAndRefreshesKeepTheOffer) {
    ConnectorsBench b;
    // The waiting approval is there so that an answer button exists to be found disabled while the
    // pairing runs.
    b.hub->set([](FakeHub& h) { h.approvals = parse(R"([{"id":"a1","tier":2,"summary":"ls"}])"); });
    b.open();
    b.click("pair-device");
    b.hub->take_log();
    // A copy of the first offer's QR, compared after the refresh to prove that a status read
    // leaves the offer alone.
    const auto qr = b.view().qr;
    ASSERT_TRUE(qr);

    // Held only now, after the device pairing has completed, so that one offer is on show while
    // the second pairing hangs.
    b.hold("pair");
    b.click("pair-telegram");
    ASSERT_TRUE(b.hub->asked("pair chat telegram", 1));
    // The hub having the request doesn't mean the window has been redrawn. Running until idle lets
    // the disabled buttons appear before they are checked.
    b.t.run_until_idle();
    EXPECT_TRUE(b.disabled("pair-device"));
    EXPECT_TRUE(b.disabled({"ask-yes", 0}));
    EXPECT_FALSE(b.disabled("copy-link"));
    b.click("copy-link");
    EXPECT_TRUE(b.element("notice-line"));
    // Disabled buttons and a refused request send nothing.
    b.click("pair-device");
    b.click({"ask-yes", 0});
    // The handlers are called directly because a disabled button may swallow the click before it
    // reaches them. This shows that they refuse by themselves while the view is busy.
    b.with_view([](ConnectorsView& v, ConnectorsView::Cx& c) {
        qv::shell::ui::connectors::click_pair(v, "device", std::nullopt, c);
        qv::shell::ui::connectors::click_answer(v, "a1", true, c);
    });
    // A refresh lands meanwhile.
    b.hub->set([](FakeHub& h) { h.clients = 3; });
    // One refresh period. The changed client count marks the new status, so the wait below can
    // tell it from the one already held.
    b.advance(4s);
    ASSERT_TRUE(b.until(
        [](const ConnectorsView& v) { return v.status && (*v.status)["clients"] == json::Value(3); }));
    EXPECT_EQ(b.text_of("status-line"), "Remote access is on. 3 clients connected now.");
    EXPECT_EQ(b.text_of("pairing-code"), "K7Q1");
    EXPECT_EQ(b.view().qr, qr);
    EXPECT_TRUE(b.element("notice-line"));

    b.let_go("pair");
    // The first status is the refresh and the second follows the pairing. None of the four refused
    // presses and calls left an entry.
    EXPECT_EQ(b.hub->take_log(), (std::vector<std::string>{"pair chat telegram", "status", "status"}));
    EXPECT_EQ(b.element("notice-line"), nullptr) << "the next pairing clears the notice";
    // The chat offer replaces the device offer and carries no QR, so the old code must not stay on
    // screen beside the new text.
    EXPECT_FALSE(b.view().qr);
    EXPECT_EQ(b.text_of("pairing-code"), "/pair K7Q2");
    EXPECT_TRUE(b.shows("Send this to your telegram bot in a direct message:"));
}

TEST(ConnectorsWindow, RevokeTakesTwoPressesOnTheSameRow) {
    ConnectorsBench b;
    b.hub->set([](FakeHub& h) {
        h.running = h.enabled = true;
        // The two entries cover the fallbacks as well: with no scope a row reads "read only", and
        // with no lastSeen it reads "never connected". A device shows its kind, a chat its
        // channel.
        h.devices = parse(R"({"devices":[{"id":"A","name":"Phone","kind":"phone","lastSeen":1699999880}],
                              "chats":[{"id":"B","name":"Team","channel":"slack","scope":["chat"]}]})");
    });
    b.open();
    b.hub->take_log();
    // Texts are joined without separators, so the name, the details and the button label run
    // together. Devices and chats share one index, devices first: the phone is row 0 and the chat
    // is row 1.
    EXPECT_EQ(b.text_of({"dev", 0}), "Phonephone · read only · 2 min agoRevoke");
    EXPECT_EQ(b.text_of({"dev", 1}), "Teamslack · can chat · never connectedRevoke");

    b.click({"revoke", 0});
    EXPECT_EQ(b.text_of({"revoke", 0}), "Revoke for good?");
    // At most one row is armed. Pressing another row moves the arming there, so the first needs
    // two presses again.
    b.click({"revoke", 1});
    EXPECT_EQ(b.text_of({"revoke", 0}), "Revoke");
    EXPECT_EQ(b.text_of({"revoke", 1}), "Revoke for good?");
    EXPECT_TRUE(b.hub->take_log().empty()) << "arming sends nothing";

    // A refusal without a text: the error line, and the row stays armed.
    b.hub->set([](FakeHub& h) { h.refusals["revoke"] = "the hub refused"; });
    b.click({"revoke", 1});
    // A refused operation isn't followed by a status read, unlike one that succeeds.
    EXPECT_EQ(b.hub->take_log(), std::vector<std::string>{"revoke B"});
    EXPECT_EQ(b.text_of("error-line"), "the hub refused");
    EXPECT_EQ(b.text_of({"revoke", 1}), "Revoke for good?");

    // The fake's list is replaced by hand before the press, so the status read that follows the
    // revoke is what removes the row.
    b.hub->set([](FakeHub& h) {
        h.refusals.clear();
        h.devices = parse(R"({"devices":[{"id":"A","name":"Phone"}]})");
    });
    // The row is still armed from before the refusal, so this single press sends the request
    // again.
    b.click({"revoke", 1});
    EXPECT_EQ(b.hub->take_log(), (std::vector<std::string>{"revoke B", "status"}));
    EXPECT_EQ(b.element("error-line"), nullptr);
    EXPECT_EQ(b.text_of({"revoke", 0}), "Revoke");
    EXPECT_EQ(b.element({"dev", 1}), nullptr);
}

TEST(ConnectorsWindow, ApprovalsAreAnsweredWithTheirIds) {
    ConnectorsBench b;
    b.hub->set([](FakeHub& h) {
        h.running = true;
        // The first request has the highest tier used here and is tainted, the second has a low
        // tier and some evidence. Between them they cover the tier labels, the taint note, the
        // phone remark and the evidence text.
        h.approvals = parse(R"([{"id":"a1","tier":3,"summary":"rm -rf build","tainted":true},
                                {"id":"a2","tier":1,"summary":"cat x","evidence":"read a file"}])");
    });
    b.open();
    b.hub->take_log();
    EXPECT_TRUE(b.shows("Waiting for you"));
    EXPECT_EQ(
        b.text_of({"ask", 0}),
        "Destructive or outward · raised: untrusted content came earlierrm -rf buildA paired phone would "
        "sign this. You are at the machine, so your answer here counts as the desk's own.ApproveDeny");
    EXPECT_EQ(b.text_of({"ask", 1}), "Readcat xread a fileApproveDeny");
    const vela::ElementDebugNode* card = b.element({"ask", 0});
    // The border colour is optional, so its presence is asserted before it is read. The expected
    // colour comes from the app's theme rather than from a fixed value.
    ASSERT_TRUE(card && card->border_color);
    EXPECT_EQ(*card->border_color, vela::kit::Theme::global(b.t.app()).danger);

    // The fake goes on listing a1 after this answer, which is why a2 is still found at index 1
    // below. The list is emptied before the second press so that the status read after it finds
    // nothing waiting.
    b.click({"ask-yes", 0});
    b.hub->set([](FakeHub& h) { h.approvals = json::Value::array(); });
    b.click({"ask-no", 1});
    EXPECT_EQ(b.hub->take_log(),
              (std::vector<std::string>{"answer a1 allow", "status", "answer a2 deny", "status"}));
    EXPECT_FALSE(b.shows("Waiting for you")) << "gone with the status read that found none";
}

TEST(ConnectorsWindow, CutTurnsTheLineToDangerAndHidesTheOfferUntilResumed) {
    ConnectorsBench b;
    b.open();
    b.click("pair-device");
    b.hub->take_log();
    const vela::Hsla danger = vela::kit::Theme::global(b.t.app()).danger;
    ASSERT_TRUE(b.element("pairing-card"));
    // Taken before the cut, this shows that the danger colour checked later comes from the cut
    // itself.
    EXPECT_NE(b.element("status-line")->text_color, danger);

    b.click("cut");
    EXPECT_EQ(b.hub->take_log(), (std::vector<std::string>{"cut", "status"}));
    EXPECT_EQ(b.text_of("status-line"),
              "Remote access is CUT: every connection is closed and nobody is answered until you resume.");
    bool danger_text = false;
    const vela::ElementDebugTree& tree = b.tree();
    // The colour may be set on the line or on a text node inside it, so either place is accepted.
    for (std::size_t i : tree.find("status-line")->children)
        danger_text = danger_text || tree.nodes[i].text_color == danger;
    EXPECT_TRUE(danger_text || b.element("status-line")->text_color == danger);
    EXPECT_TRUE(b.disabled("pair-device"));
    EXPECT_TRUE(b.disabled("pair-telegram"));
    EXPECT_TRUE(b.disabled("pair-slack"));
    EXPECT_EQ(b.element("pairing-card"), nullptr);
    EXPECT_EQ(b.text_of("cut"), "Resume");

    // One button serves both ways and sends "uncut" while the line is cut. The card comes back
    // without a new pairing in the log, so the cut had hidden the offer and not dropped it.
    b.click("cut");
    EXPECT_EQ(b.hub->take_log(), (std::vector<std::string>{"uncut", "status"}));
    EXPECT_TRUE(b.element("pairing-card"));
    EXPECT_FALSE(b.disabled("pair-device"));
    EXPECT_EQ(b.text_of("cut"), "Cut remote access now");
}

TEST(ConnectorsWindow, ChannelFieldsListTheStatusChannels) {
    ConnectorsBench b;
    b.hub->set([](FakeHub& h) {
        h.running = true;
        // The tailnet_url entry gets no line in the list, and a value that isn't a string leaves
        // its name with nothing after the colon, as "port: " shows.
        h.channels = parse(R"({"tailnet_url":"u","chat":"@bot","port":7})");
    });
    b.open();
    EXPECT_EQ(b.tree().texts_under(*b.element("channels")),
              (std::vector<std::string>{"chat: @bot", "port: "}));
    // A status of the wrong shape must leave an empty list. The element itself is still there,
    // since it is dereferenced below.
    b.hub->set([](FakeHub& h) { h.channels = "not an object"; });
    b.advance(4s);
    EXPECT_TRUE(b.tree().texts_under(*b.element("channels")).empty());
}

TEST(ConnectorsWindow, TheSectionsStandInTheirOrder) {
    ConnectorsBench b;
    b.hub->set([](FakeHub& h) {
        h.running = true;
        h.channels = parse(R"({"chat":"@bot"})");
        h.approvals = parse(R"([{"id":"a1","tier":2,"summary":"make"}])");
        h.devices = parse(R"({"devices":[{"id":"d1","name":"Phone"}]})");
        // The refused cut provides the error line and leaves the hub on, so the status line and
        // button labels listed below still hold.
        h.refusals["cut"] = "the hub is away";
    });
    b.open();
    // The order of the clicks matters: starting a pairing clears the notice, so the link is copied
    // after it. The refused cut then adds the error without removing the notice.
    b.click("pair-device");
    b.click("copy-link");
    b.click("cut");
    ASSERT_TRUE(b.element("error-line"));
    ASSERT_TRUE(b.element("notice-line"));
    const std::vector<std::string> texts = b.tree().all_texts();
    const std::vector<std::string> order = {
        "Connectors and remote access",
        "Remote access is on. 0 clients connected now.",
        "Turn remote access off",
        "Cut remote access now",
        "Waiting for you",
        "make",
        "chat: @bot",
        "the hub is away",
        "The link is on the clipboard: open it in the browser on this machine, or send it to your phone.",
        "Paired devices and chats",
        "Phone",
        "Pair",
        "A phone or a browser",
        "K7Q1"};
    // Each search starts after the previous match, so other texts may stand between the wanted
    // ones but not swap them. Whole texts are compared, so "Pair" can't match "Paired devices and
    // chats". A missing text leaves the position alone, and the rest are still checked.
    auto at = texts.begin();
    for (const std::string& want : order) {
        auto found = std::find(at, texts.end(), want);
        EXPECT_NE(found, texts.end()) << "\"" << want << "\" is missing or out of order";
        if (found != texts.end()) at = found + 1;
    }
}

// The scene's quads as (bounds, background) pairs: [x, y, w, h] and [h, s, l, a].
struct Quad {
    std::vector<double> bounds;
    // Stays empty when the background isn't a solid colour, so such a quad never equals one of the
    // four-number colours searched for.
    std::vector<double> color;
};
// Keeps the scene's order. If the text doesn't parse or holds no quads array the result is empty,
// and the search for the white ground then fails.
std::vector<Quad> quads_of(const std::string& scene) {
    std::vector<Quad> out;
    json::Value value = parse(scene);
    if (const json::Array* quads = value["quads"].as_array()) {
        for (const json::Value& q : *quads) {
            Quad quad;
            for (const json::Value& n : q["bounds"].get_array())
                quad.bounds.push_back(*n.as_f64());
            const json::Value& solid = q["background"]["solid"];
            if (solid.is_array())
                for (const json::Value& n : solid.get_array())
                    quad.color.push_back(*n.as_f64());
            out.push_back(std::move(quad));
        }
    }
    return out;
}

TEST(ConnectorsWindow, TheQrIsDrawnInWhiteAndBlackWhateverTheTheme) {
    // 20 bytes take a code of 25 rows.
    const std::string payload = "tv1:0123456789abcdef";
    // The pixel sizes below are worked out for 25 rows, so the test stops here if the payload ever
    // takes a code of another size.
    ASSERT_EQ(qv::agents::qr_modules(payload)->size(), 25u);
    for (bool dark : {false, true}) {
        ConnectorsBench b;
        b.t.update([&](vela::App& cx) {
            vela::kit::set_theme(cx, dark ? vela::kit::ThemeChoice::dark : vela::kit::ThemeChoice::light);
        });
        b.open();
        // The offer is written straight into the view, past the hub, so that the payload is the
        // chosen one. The text offer and the modules are set together, the expiry lies 600 seconds
        // ahead so that the card shows, and notify asks for the redraw.
        b.with_view([&](ConnectorsView& v, ConnectorsView::Cx& c) {
            v.pairing = qv::shell::ui::connectors::DevicePairing{"C", "l", payload, connectors_wall_start + 600};
            v.qr = qv::agents::qr_modules(payload).value();
            c.notify();
        });
        const vela::ElementDebugNode* canvas = nullptr;
        for (const auto& node : b.tree().nodes)
            if (node.kind == "canvas") canvas = &node;
        ASSERT_NE(canvas, nullptr);
        const double x = canvas->bounds.origin.x, y = canvas->bounds.origin.y;
        EXPECT_EQ(canvas->bounds.size.width, 116);
        EXPECT_EQ(canvas->bounds.size.height, 116);
        // Bounds relative to the canvas, rounded to hundredths of a pixel.
        auto quads = quads_of(b.t.scene_json(b.window));
        // Subtracting the canvas origin can leave tiny fractions, so the position is rounded
        // before the exact comparison. The width and height involve no subtraction and are
        // compared as they are.
        auto relative = [&](const Quad& q) {
            auto r = [](double v) { return std::round(v * 100) / 100; };
            return std::vector<double>{r(q.bounds[0] - x), r(q.bounds[1] - y), q.bounds[2], q.bounds[3]};
        };
        auto ground = std::find_if(quads.begin(), quads.end(), [&](const Quad& q) {
            return relative(q) == std::vector<double>{0, 0, 116, 116};
        });
        ASSERT_NE(ground, quads.end()) << (dark ? "dark" : "light");
        // Lightness 1 is white in both themes; a colour taken from the theme would differ in one
        // of them.
        EXPECT_EQ(ground->color, (std::vector<double>{0, 0, 1, 1}));
        std::vector<std::vector<double>> black;
        // This gathers opaque black quads from the whole scene, so the count below also relies on
        // nothing else in the window being drawn in that colour.
        for (const Quad& q : quads)
            if (q.color == std::vector<double>{0, 0, 0, 1}) black.push_back(relative(q));
        ASSERT_FALSE(black.empty());
        // The topmost and then leftmost black square, hence y is compared before x. A QR code's
        // top left module is dark, so the square sits right after the margin: 2 modules * 4 pixels
        // = 8.
        EXPECT_EQ(*std::min_element(black.begin(), black.end(),
                                    [](const auto& a, const auto& b) {
                                        return std::tie(a[1], a[0]) < std::tie(b[1], b[0]);
                                    }),
                  (std::vector<double>{8, 8, 4, 4}));
        std::size_t dark_modules = 0;
        const qv::agents::QrModules modules = qv::agents::qr_modules(payload).value();
        for (const auto& row : modules)
            dark_modules += static_cast<std::size_t>(std::count(row.begin(), row.end(), true));
        EXPECT_EQ(black.size(), dark_modules) << "one square per dark module, light ones left white";
    }
}

TEST(ConnectorsWindow, ClosingMidOperationLetsItFinishAndReportsTheCloseOnce) {
    ConnectorsBench b;
    b.open();
    b.hub->take_log();
    b.hold("on");
    b.click("power");
    ASSERT_TRUE(b.hub->asked("on", 1));
    // The window goes while the hub still holds the request, so the answer arrives when there is
    // no view left to update.
    EXPECT_TRUE(b.t.close_window(b.window));
    b.settle();
    b.let_go("on");
    // Two refresh periods: a timer that outlived the window would add status reads to the log.
    b.advance(8s);
    EXPECT_EQ(b.hub->take_log(), std::vector<std::string>{"on"}) << "the hub got it; no status follows";
    ASSERT_EQ(b.closed.size(), 1u);
    const auto& report = std::get<cmd::WindowClosed>(b.closed[0]);
    EXPECT_EQ(report.kind, qv::shell::WindowKind::connectors);
}

}  // namespace
}  // namespace connectors_view_test

namespace connectors_program_test {
namespace {

using namespace std::chrono_literals;
using namespace qv::shell;

// The program's own window side opens the connectors window; with no desk made by the
// program's makers (the launch was given one of its own) the hub reads as off and a
// request says the hub is not ready. The real hub's flows are in the posix tests.
TEST(ConnectorsProgram, TheProgramsWindowSideOpensTheConnectorsWindow) {
    auto [sender, receiver] = app_command_channel();
    // The program's own makers are the starting point and some are then replaced: idle dictation,
    // no tray, no shortcuts registered and no import offered. The connectors window still comes
    // from the program's side.
    ShellMakers makers = program_shell_makers({});
    makers.dictation = [](DictationSetup) { return qv::shell::testing::idle_dictation(); };
    makers.tray = [](AppSender) { return TrayLaunch{std::nullopt, "off"}; };
    makers.apply_shortcuts = [](const std::vector<qv::config::ShortcutBinding>&,
                                ShortcutCallback) -> std::optional<ShortcutRegistration> {
        return std::nullopt;
    };
    makers.offer_import = [](const qv::config::Dirs&) { return false; };
    LaunchInputs in;
    in.sender = sender;
    in.agent_desk = qv::shell::testing::idle_agent_desk();
    in.slot = std::make_shared<DictationSlot>();
    in.receiver = std::move(receiver);
    in.makers = std::move(makers);
    in.effects = real_shell_effects();
    // Posted before the shell is launched: the command waits in the channel and is handled once
    // the shell starts reading.
    ASSERT_TRUE(post_app_command(sender, cmd::OpenConnectors{}));
    vela::TestApp t(vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()});
    t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
    // Launching and handling the command take several turns of the app, so the test waits for the
    // window, for 5 seconds at most.
    ASSERT_TRUE(t.run_until([&] { return t->windows().size() == 1; }, 5s));
    auto window = t->windows()[0];
    auto text_of = [&](const char* id) { return connectors_fixture::joined_texts(t, window, id); };
    t.run_until_idle();
    EXPECT_EQ(text_of("status-line"), "Remote access is off. Nothing listens and nothing is connected.");
    const vela::ElementDebugNode* pair = t.element_tree(window)->find("pair-device");
    ASSERT_NE(pair, nullptr);
    // There is no bench here to click by id, so the click is aimed 4 pixels inside the button's
    // top left corner.
    t.simulate_click(window, {pair->bounds.origin.x + 4, pair->bounds.origin.y + 4});
    // The refusal arrives after the click has returned. Until then the error line is absent and
    // its text reads as empty.
    ASSERT_TRUE(t.run_until([&] { return !text_of("error-line").empty(); }, 5s));
    EXPECT_EQ(text_of("error-line"), "the connector hub is not ready yet");
    // Quit takes the same channel as the open command, which shows that the shell still serves
    // commands after the refused request.
    ASSERT_TRUE(post_app_command(sender, cmd::Quit{}));
    EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
}

}  // namespace
}  // namespace connectors_program_test

namespace connectors_view_test {
namespace {

using namespace connectors_fixture;

// The hub is off and nothing is paired or waiting, so the cut, revoke and answer buttons are
// absent and four remain. Each line gives the role, the spoken name, which is the visible label,
// and the state.
TEST(ConnectorsWindow, ReadsToAScreenReader) {
    ConnectorsBench b;
    b.open();
    accessibility_golden::check_window(b.t, b.window,
                                       {
                                           "button | Turn remote access on | focusable",
                                           "button | A phone or a browser | focusable",
                                           "button | Telegram | focusable",
                                           "button | Slack | focusable",
                                       });
}

}  // namespace
}  // namespace connectors_view_test
