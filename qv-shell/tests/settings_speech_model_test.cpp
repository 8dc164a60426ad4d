// The Speech page's model: the status card's table, the device row, the device test's
// button on the virtual clock, the machine line and the model list.

#include "settings/settings_model.h"

#include "settings_bench.h"

#include <gtest/gtest.h>

namespace settings_speech_model_test {
namespace {

using namespace std::chrono_literals;
using qv::config::Settings;
using qv::dictation::SpeechStatus;
using qv::shell::GpuTestState;
using qv::shell::SpeechCheckState;
using qv::shell::UiBlock;
using qv::shell::UiButton;
using qv::shell::UiRole;
using qv::shell::UiRow;
using qv::shell::UiSection;
using settings_bench::Bench;

// Both steps are checked: at() throws when the block is not there and std::get throws when it is
// not a section, so a changed layout fails the test at once. The result refers into blocks, which
// has to outlive it.
const UiSection& section(const std::vector<UiBlock>& blocks, std::size_t i) {
    return std::get<UiSection>(blocks.at(i));
}

// Picks the items of one kind out of a section, in the section's own order, and skips the other
// kinds. The pointers refer into s.items, so they last no longer than the section they came from.
template <class T>
std::vector<const T*> items_in(const UiSection& s) {
    std::vector<const T*> out;
    for (const auto& item : s.items)
        if (auto* x = std::get_if<T>(&item)) out.push_back(x);
    return out;
}

// A bench on the Speech page whose scan has landed.
struct SpeechBench : Bench {
    SpeechBench() {
        open();
        with([](auto& v) { v.page = qv::shell::SettingsPage::speech; });
    }
    // The body of the frame built now; kept until the next call.
    std::vector<UiBlock> last;
    // Keeps the blocks in a member because section() and items_in() hand out references into them,
    // and a temporary would be gone by then. Each call replaces the blocks, so pointers taken from
    // an earlier body() must not be used afterwards; the tests fetch their items again after a
    // change.
    const std::vector<UiBlock>& body() {
        last = frame().body;
        return last;
    }
    // Returned as a copy, so a card stays usable after the next body() call. A section without a
    // card makes at(0) throw.
    qv::shell::UiStatusCard card() { return *items_in<qv::shell::UiStatusCard>(section(body(), 0)).at(0); }
    // Finds the row by its button's id, since the label changes with the state ("Last dictation",
    // "Test the devices", "Device"). Returns a copy, like card().
    UiRow device_row() {
        for (const UiRow* r : items_in<UiRow>(section(body(), 0)))
            if (std::holds_alternative<UiButton>(r->control) &&
                std::get<UiButton>(r->control).id == "gpu-test")
                return *r;
        ADD_FAILURE() << "no device row";
        return {};
    }
};

// The headline and hint are fixed words that the card would not produce itself, so the table can
// tell a text passed through from the status from one the card made up.
SpeechStatus status_of(qv::dictation::SpeechStatusKind kind, bool fell_back, bool fix) {
    SpeechStatus s;
    s.kind = kind;
    s.headline = "the headline";
    s.hint = "the hint";
    s.fell_back = fell_back;
    if (fix) s.fix = qv::dictation::Fix{"sudo fix", "the steps"};
    return s;
}

// Fixes which source wins. A running check hides the status and its fix, even when a status is
// there. Otherwise a status is shown as it stands, also after a failed check, and without one the
// card's text comes from the check's state.
TEST(SettingsSpeechCard, TheStatusTable) {
    using K = SpeechCheckState::Kind;
    using SK = qv::dictation::SpeechStatusKind;
    // fix_label without a value means that the card must have no fix button at all, which is the
    // case for a status without a fix and while a check runs.
    struct Case {
        const char* name;
        std::optional<SpeechStatus> status;
        K check;
        const char* headline;
        const char* hint;
        UiRole dot;
        std::optional<std::string> fix_label;
        bool fix_highlighted;
    } cases[] = {
        {"present, running", status_of(SK::gpu, false, true), K::running, "Speech: checking…",
         "Asking the speech helper which device it would use.", UiRole::muted_foreground, std::nullopt,
         false},
        {"gpu", status_of(SK::gpu, false, true), K::idle, "the headline", "the hint", UiRole::success,
         "How to fix", false},
        {"fell back", status_of(SK::gpu, true, true), K::failed, "the headline", "the hint", UiRole::warning,
         "How to fix", true},
        {"cpu, no fix", status_of(SK::cpu_no_driver, false, false), K::idle, "the headline", "the hint",
         UiRole::muted_foreground, std::nullopt, false},
        {"absent, idle", std::nullopt, K::idle, "Speech: not checked yet", "Press Check again.",
         UiRole::muted_foreground, std::nullopt, false},
        {"absent, running", std::nullopt, K::running, "Speech: checking…",
         "Asking the speech helper which device it would use.", UiRole::muted_foreground, std::nullopt,
         false},
        {"absent, failed", std::nullopt, K::failed, "Speech: could not check", "no helper here",
         UiRole::warning, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A new bench for each case, so that no status or check state is carried over from the one
        // before.
        SpeechBench b;
        b.with([&](auto& v) {
            v.speech_status = c.status;
            // The failure text goes in for both failed cases, but becomes the hint only in
            // "absent, failed". In "fell back" the status's own hint stays in its place.
            v.speech_check = SpeechCheckState{c.check, c.check == K::failed ? "no helper here" : ""};
        });
        auto card = b.card();
        EXPECT_EQ(card.headline, c.headline) << c.name;
        EXPECT_EQ(card.hint, c.hint) << c.name;
        EXPECT_EQ(card.dot, c.dot) << c.name;
        EXPECT_EQ(card.fix.has_value(), c.fix_label.has_value()) << c.name;
        // The EXPECT above does not stop the test, so both sides are tested again before they are
        // dereferenced.
        if (card.fix && c.fix_label) {
            EXPECT_EQ(card.fix->label, *c.fix_label) << c.name;
            EXPECT_EQ(card.fix->highlighted, c.fix_highlighted) << c.name;
            EXPECT_EQ(card.fix->id, vela::ElementId("speech-fix"));
        }
        EXPECT_EQ(card.check.label, "Check again");
        // The button keeps its label in all states and is disabled only during a check; after a
        // failure it can be pressed again.
        EXPECT_EQ(card.check.enabled, c.check != K::running) << c.name;
    }
}

TEST(SettingsSpeechCard, TheFixPanelStaysThroughACheckAndCopiesOnlyACommand) {
    SpeechBench b;
    // The status brings a fix with a command, and fix_open is the view's own flag for the panel.
    // The two are changed separately below.
    b.with([](auto& v) {
        v.speech_status = status_of(qv::dictation::SpeechStatusKind::cpu_gpu_failed, true, true);
        v.fix_open = true;
    });
    // With the panel open, the card's fix button reads "Hide" in place of "How to fix".
    EXPECT_EQ(b.card().fix->label, "Hide");
    auto panels = items_in<qv::shell::UiFixPanel>(section(b.body(), 0));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]->steps, "the steps");
    ASSERT_TRUE(panels[0]->copy);
    EXPECT_EQ(panels[0]->copy->label, "Copy command");

    // The button depends on the check's state, the panel on fix_open and the status's fix. A
    // running check changes only the first, so the steps someone is following do not vanish.
    b.with([](auto& v) { v.speech_check = SpeechCheckState{SpeechCheckState::Kind::running, {}}; });
    EXPECT_FALSE(b.card().fix) << "no How to fix while a check runs";
    EXPECT_EQ(items_in<qv::shell::UiFixPanel>(section(b.body(), 0)).size(), 1u) << "the open panel stays";

    // The check goes back to idle as well, because the "Hide" button clicked at the end is missing
    // while a check runs. Without the command the fix still has its steps, so the panel remains.
    b.with([](auto& v) {
        v.speech_check = {};
        v.speech_status->fix->command.reset();
    });
    // Fetched again: the calls of card() and body() since then have replaced the blocks the old
    // pointers referred to.
    panels = items_in<qv::shell::UiFixPanel>(section(b.body(), 0));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_FALSE(panels[0]->copy) << "a fix without a command has nothing to copy";

    // The button is "Hide" here, so its click clears fix_open, and the next frame has no panel.
    b.run(b.card().fix->on_click);
    EXPECT_FALSE(b.v().fix_open);
    EXPECT_TRUE(items_in<qv::shell::UiFixPanel>(section(b.body(), 0)).empty());
}

// The three cases stand in order of precedence: a last load is shown first, even with a status
// present; then a status offers the test; with neither, the row says what will be decided later
// and names the card that was found. The load's text is reworded on the way, from "CPU · 8
// threads" to "CPU: 8 threads".
TEST(SettingsSpeechDevice, TheDeviceRowsLabelAndHint) {
    // Given to all three cases, but it shows only in the last one's hint.
    qv::dictation::GpuFact gpu{"RTX 4070", 8000, true};
    struct Case {
        std::optional<std::string> last_load;
        bool status;
        const char* label;
        const char* hint;
    } cases[] = {
        {"CPU · 8 threads", true, "Last dictation", "CPU: 8 threads"},
        {std::nullopt, true, "Test the devices",
         "Times the CPU and each graphics card on a short clip and keeps the one that is faster."},
        {std::nullopt, false, "Device",
         "Speech device: decided when you next dictate (a discrete GPU, RTX 4070, was found)"},
    };
    for (const Case& c : cases) {
        SpeechBench b;
        b.with([&](auto& v) {
            v.last_load = c.last_load;
            // The bench already has a status, so a case only has to take it away.
            if (!c.status) v.speech_status.reset();
            v.machine->gpu_probe = gpu;
        });
        auto row = b.device_row();
        EXPECT_EQ(row.label, c.label);
        EXPECT_EQ(row.hint, c.hint);
    }
}

// The label counts from the start time kept in the state to the bench's virtual clock, so the
// seconds are exact and the test does not sleep.
TEST(SettingsSpeechDevice, TheDeviceTestButtonCountsWholeSeconds) {
    SpeechBench b;
    auto button = std::get<UiButton>(b.device_row().control);
    EXPECT_EQ(button.label, "Test the GPU now");
    EXPECT_TRUE(button.enabled);
    // The start is read from the same clock that advance() moves; a time from the real clock would
    // give a meaningless difference.
    b.with([&](auto& v) { v.gpu_test = GpuTestState{GpuTestState::Kind::running, b.t.now(), {}}; });
    b.t.advance(900ms);
    button = std::get<UiButton>(b.device_row().control);
    // 900 ms is cut down to 0 s, not rounded up to 1 s.
    EXPECT_EQ(button.label, "Timing the devices… 0 s");
    EXPECT_FALSE(button.enabled);
    // The handler is missing too, so there is nothing to run even if the disabled state were
    // overlooked.
    EXPECT_FALSE(button.on_click);
    // 900 ms and 1100 ms make 2000 ms since the start, hence 2 s. Adding up the seconds of each
    // step would give 0 + 1 = 1.
    b.t.advance(1100ms);
    EXPECT_EQ(std::get<UiButton>(b.device_row().control).label, "Timing the devices… 2 s");

    // The result stays one item with its line break inside; it is not split into an item per line.
    b.with([](auto& v) { v.gpu_test = GpuTestState{GpuTestState::Kind::done, {}, "line one\nline two"}; });
    auto lines = items_in<qv::shell::UiMonoLine>(section(b.body(), 0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->text, "line one\nline two");
}

// The line is put together from the model's name, the tier for the kind of recommendation and the
// reason. A model in the catalogue appears by its label, as "Small q5 · English"; an unknown one
// appears by its bare id.
TEST(SettingsSpeechDevice, TheMachineLine) {
    using RK = qv::dictation::RecommendationKind;
    struct Case {
        std::string id;
        RK kind;
        const char* text;
    } cases[] = {
        {"small.en-q5_1", RK::normal,
         "Recommended for this machine: Small q5 · English (tier C8 (8 cores, 8 GB)). why"},
        {"nowhere-model", RK::gpu,
         "Recommended for this machine: nowhere-model (tier G (discrete GPU)). why"},
        {"nowhere-model", RK::constrained,
         "Recommended for this machine: nowhere-model (tier C4 (small machine)). why"},
    };
    for (const Case& c : cases) {
        SpeechBench b;
        b.with([&](auto& v) { v.machine->recommendation = {c.id, c.kind, "why"}; });
        auto notes = items_in<qv::shell::UiNote>(section(b.body(), 0));
        // The status section has one note, so the tests below can take the first one as the
        // machine line.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]->text, c.text);
    }
    SpeechBench b;
    // Without a scan result the line depends on folders_error: waiting as long as there is no
    // error, and a pointer to the model folders once there is one. The machine stays empty through
    // both steps.
    b.with([](auto& v) { v.machine.reset(); });
    EXPECT_EQ(items_in<qv::shell::UiNote>(section(b.body(), 0)).at(0)->text, "Looking at this machine…");
    b.with([](auto& v) { v.folders_error = "slow"; });
    EXPECT_EQ(items_in<qv::shell::UiNote>(section(b.body(), 0)).at(0)->text,
              "Could not look at this machine yet (see the model folders below).");
}

// --- The model list ---

qv::shell::ModelRow model_row(std::string id, std::string state, bool in_models = true,
                              std::optional<std::uint64_t> partial = std::nullopt) {
    qv::shell::ModelRow r;
    r.id = std::move(id);
    r.state = std::move(state);
    r.in_models_folder = in_models;
    // No value means that there is no partial file; 0 means that there is one without a byte in it
    // yet. The details line tells the two apart.
    r.partial = partial;
    return r;
}

TEST(SettingsModelList, RowsStarsCurrentAndButtons) {
    SpeechBench b;
    b.with([](auto& v) {
        // With no model set, the recommended one counts as current. That is why small.en-q5_1 gets
        // both the star and "(current)" below.
        v.form.dictation.model = "";
        v.machine->recommendation = {"small.en-q5_1", qv::dictation::RecommendationKind::normal, "why"};
        v.machine->models = {model_row("base.en", "ready", false), model_row("small.en-q5_1", "ready"),
                             model_row("tiny.en", "downloading", true, 0)};
        // back() is tiny.en, the row that is downloading, so one row shows a running download and
        // the last failure together.
        v.machine->models.back().last_error = "the server said no";
        v.machine->installed = {"custom-a", "custom-b"};
    });
    // The list, its rows and the pointers picked from them all refer into the bench's last body,
    // so body() must not be called again before the click at the end.
    const UiSection& list = section(b.body(), 1);
    EXPECT_EQ(list.title, "Speech model");
    auto rows = items_in<qv::shell::UiModelRow>(list);
    ASSERT_EQ(rows.size(), 3u);
    // Catalogue order (tiny.en, base.en, small.en-q5_1), whatever the scan's order.
    EXPECT_TRUE(rows[0]->name.starts_with(qv::dictation::find_catalog_model("tiny.en")->label))
        << rows[0]->name;
    EXPECT_TRUE(rows[1]->name.starts_with(qv::dictation::find_catalog_model("base.en")->label))
        << rows[1]->name;

    const qv::shell::UiModelRow* rec = nullptr;
    const qv::shell::UiModelRow* other = nullptr;
    const qv::shell::UiModelRow* loading = nullptr;
    for (const auto* r : rows) {
        // The label has to be tested first: the recommended row's button is also named "use", so
        // the second test would take that row as well. What is left is the row that downloads.
        if (r->name.starts_with("Small q5 · English"))
            rec = r;
        else if (r->button.id.name == "use")
            other = r;
        else
            loading = r;
    }
    ASSERT_TRUE(rec && other && loading);
    EXPECT_TRUE(rec->star);
    EXPECT_EQ(rec->name, "Small q5 · English  (current)");
    EXPECT_EQ(rec->button.label, "In use");
    EXPECT_FALSE(rec->button.enabled);
    // The number goes with the model and not with the row's place: the "dl" button further down
    // has 704 too, where the same model is the first row instead of the third.
    EXPECT_EQ(rec->button.id, vela::ElementId("use", 704));
    EXPECT_FALSE(other->star);
    // This row was made with in_models set to false.
    EXPECT_TRUE(other->details.ends_with(" · found in another folder")) << other->details;
    EXPECT_EQ(other->button.label, "Use");
    EXPECT_TRUE(other->button.enabled);
    EXPECT_EQ(loading->button.label, "Downloading…");
    EXPECT_FALSE(loading->button.enabled);
    EXPECT_EQ(loading->failure, "Last download failed: the server said no");
    auto notes = items_in<qv::shell::UiNote>(list);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->text, "Also found, not in the catalog: custom-a, custom-b");

    // Drops what was posted earlier, so that the message counted below is the click's.
    b.posted();
    b.run(other->button.on_click);
    auto sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dictation.model, "base.en");
}

TEST(SettingsModelList, DetailsOfADownloadWithAnEmptyPartialFile) {
    SpeechBench b;
    b.with([](auto& v) {
        // Another model is set, so this row's name has no "(current)" behind it.
        v.form.dictation.model = "base.en";
        // A partial file of 0 bytes still gives the progress part, "0 MB of 190 MB". The check
        // after it leaves the file out, and the line then ends at "not downloaded", though the
        // state is the same.
        v.machine->models = {model_row("small.en-q5_1", "downloading", true, 0)};
    });
    auto rows = items_in<qv::shell::UiModelRow>(section(b.body(), 1));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->details,
              "Balanced · 190 MB on disk · about 554 MB in memory · not downloaded · 0 MB of 190 MB");
    EXPECT_EQ(rows[0]->name, "Small q5 · English");
    b.with([](auto& v) { v.machine->models = {model_row("small.en-q5_1", "downloading")}; });
    EXPECT_TRUE(
        items_in<qv::shell::UiModelRow>(section(b.body(), 1)).at(0)->details.ends_with("· not downloaded"));
}

// With no scan result the section shows a single item: a note while the scan is under way, whose
// words change after a while, and in its place the error row once the folders have failed.
TEST(SettingsModelList, LookingNotesAndTheErrorRow) {
    SpeechBench b;
    b.with([&](auto& v) {
        v.machine.reset();
        // The waiting time is measured from here, on the virtual clock.
        v.scan_started = b.t.now();
    });
    b.t.advance(2900ms);
    auto notes = items_in<qv::shell::UiNote>(section(b.body(), 1));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->text, "Looking at the model folders…");
    // This brings the wait to exactly 3000 ms, and the words change; at 2900 ms they had not.
    b.t.advance(100ms);
    EXPECT_TRUE(items_in<qv::shell::UiNote>(section(b.body(), 1))
                    .at(0)
                    ->text.starts_with("Still looking at the model folders. One of them is slow to answer"));

    b.with([](auto& v) { v.folders_error = "the folders did not answer"; });
    const UiSection& list = section(b.body(), 1);
    ASSERT_EQ(list.items.size(), 1u) << "only the error row";
    auto rows = items_in<UiRow>(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->label, "Could not read the model folders");
    EXPECT_EQ(rows[0]->hint, "the folders did not answer");
    // A copy of the button, so it does not depend on the frame it was drawn in.
    auto retry = std::get<UiButton>(rows[0]->control);
    EXPECT_EQ(retry.id, vela::ElementId("rescan"));
    EXPECT_EQ(retry.label, "Try again");
    b.run(retry.on_click);
    EXPECT_FALSE(b.v().folders_error);
    EXPECT_TRUE(b.v().machine) << "the rescan landed";
}

// An error does not hide a list that is already known: the row with the failure goes on top and
// the models found earlier stay below it.
TEST(SettingsModelList, TheErrorRowComesBeforeTheListWhenBothAreThere) {
    SpeechBench b;
    b.with([](auto& v) {
        v.machine->models = {model_row("small.en-q5_1", "absent")};
        v.folders_error = "one folder did not answer";
    });
    const UiSection& list = section(b.body(), 1);
    ASSERT_EQ(list.items.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<UiRow>(list.items[0]));
    EXPECT_EQ(std::get<UiRow>(list.items[0]).label, "Could not read the model folders");
    EXPECT_TRUE(std::holds_alternative<qv::shell::UiModelRow>(list.items[1]));
}

TEST(SettingsModelList, DownloadTwiceReportsTheSecondAsAlreadyThere) {
    SpeechBench b;
    b.with([](auto& v) { v.machine->models = {model_row("small.en-q5_1", "absent")}; });
    // Copied once and clicked twice, as when a second click comes before the row is drawn again.
    auto button = items_in<qv::shell::UiModelRow>(section(b.body(), 1)).at(0)->button;
    EXPECT_EQ(button.id, vela::ElementId("dl", 704));
    EXPECT_EQ(button.label, "Download");
    b.run(button.on_click);
    EXPECT_EQ(b.v().notice, "Downloading small.en-q5_1…");
    // The fake now refuses to start, and the notice follows its answer.
    b.answers->download_starts = false;
    b.run(button.on_click);
    EXPECT_EQ(b.v().notice, "small.en-q5_1 is already here or downloading");
    // Both clicks reached the job, so the refusal is the job's answer and not a check made by the
    // button.
    EXPECT_EQ(b.answers->downloads.load(), 2);
}

}  // namespace
}  // namespace settings_speech_model_test
