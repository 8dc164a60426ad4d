// The settings window's models: the texts, the frame and each page built from a view's
// state, and what their controls send when clicked.

#include "settings/settings_model.h"

#include "settings_bench.h"

#include <gtest/gtest.h>

#include <set>

namespace settings_model_test {
namespace {

using namespace std::chrono_literals;
using qv::config::Settings;
using qv::shell::UiBlock;
using qv::shell::UiButton;
using qv::shell::UiItem;
using qv::shell::UiRole;
using qv::shell::UiRow;
using qv::shell::UiSection;
using settings_bench::Bench;
namespace cmd = qv::shell::cmd;

// --- Finding things in a model ---

std::vector<const UiSection*> sections(const std::vector<UiBlock>& blocks) {
    // The pointers refer into the blocks passed in. Keep the body in a local variable while using
    // them, since a temporary would be gone at the end of the statement.
    std::vector<const UiSection*> out;
    for (const UiBlock& b : blocks)
        if (auto* s = std::get_if<UiSection>(&b)) out.push_back(s);
    return out;
}

// Searches the sections in order and returns the first row with exactly this label, or null.
// Blocks that are not sections, such as the failure box, are passed over. The pointer is valid as
// long as the blocks are.
const UiRow* find_row(const std::vector<UiBlock>& blocks, std::string_view label) {
    for (const UiSection* s : sections(blocks))
        for (const UiItem& item : s->items)
            if (auto* r = std::get_if<UiRow>(&item); r && r->label == label) return r;
    return nullptr;
}

// A missing row, or one whose control is not a set of options, gives an empty list, so a test
// fails on the labels it compares instead of on a null pointer.
std::vector<UiButton> options_of(const UiRow* row) {
    if (!row) return {};
    if (auto* o = std::get_if<qv::shell::UiOptions>(&row->control)) return o->buttons;
    return {};
}

std::vector<std::string> labels(const std::vector<UiButton>& buttons) {
    std::vector<std::string> out;
    for (const UiButton& b : buttons)
        out.push_back(b.label);
    return out;
}

// Returns a list and not one label, so that a test notices when no option is lit or when two are.
std::vector<std::string> highlighted(const std::vector<UiButton>& buttons) {
    std::vector<std::string> out;
    for (const UiButton& b : buttons)
        if (b.highlighted) out.push_back(b.label);
    return out;
}

// Collects the items of one kind across the sections, in drawing order. As with sections(), the
// pointers refer into the blocks passed in.
template <class T>
std::vector<const T*> items_of(const std::vector<UiBlock>& blocks) {
    std::vector<const T*> out;
    for (const UiSection* s : sections(blocks))
        for (const UiItem& item : s->items)
            if (auto* x = std::get_if<T>(&item)) out.push_back(x);
    return out;
}

// --- Texts ---

TEST(SettingsTexts, MinutesAndLimitLabels) {
    // Hours are used for whole hours only: 120 becomes "2 hours" but 90 stays "90 minutes", and 61
    // stays in minutes too. The short form abbreviates the unit, except that 1 keeps "1 minute" in
    // both.
    struct Case {
        std::uint32_t minutes;
        const char* long_form;
        const char* short_form;
    } cases[] = {
        {0, "0 minutes", "0 min"}, {1, "1 minute", "1 minute"},  {30, "30 minutes", "30 min"},
        {60, "1 hour", "1 h"},     {90, "90 minutes", "90 min"}, {120, "2 hours", "2 h"},
        {480, "8 hours", "8 h"},   {61, "61 minutes", "61 min"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::shell::format_minutes(c.minutes), c.long_form) << c.minutes;
        EXPECT_EQ(qv::shell::short_minutes_label(c.minutes), c.short_form) << c.minutes;
    }
    // The offered choices are 30, 60, 120, 240 and 480 minutes. Tests further down rely on this
    // order when they pick a button by index.
    EXPECT_EQ(qv::shell::limit_option_labels(qv::shell::limit_minute_choices),
              (std::vector<std::string>{"30 min", "1 h", "2 h", "4 h", "8 h"}));
}

TEST(SettingsTexts, SizesSpeedClassesAndButtonNumbers) {
    // Units are decimal. From 1,000,000,000 bytes the size is given in GB with one decimal, below
    // that in whole MB. The unit is chosen before rounding, which is why 999,999,999 reads "1000
    // MB" and not "1.0 GB". Rounding goes to the nearest MB: 500,000 gives 1 and 499,999 gives 0.
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{3'095'033'483, "3.1 GB"},
                 {190'098'681, "190 MB"},
                 {1'000'000'000, "1.0 GB"},
                 {999'999'999, "1000 MB"},
                 {500'000, "1 MB"},
                 {499'999, "0 MB"},
                 {0, "0 MB"}};
    for (const Case& c : cases)
        EXPECT_EQ(qv::shell::model_size_text(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(qv::shell::speed_class_text(0), "Instant");
    EXPECT_EQ(qv::shell::speed_class_text(4), "Maximum");

    // A set drops duplicates, so it is as large as the catalog just when no two models share a
    // number. Equal numbers would give two download buttons the same id.
    std::set<std::uint64_t> numbers;
    for (const auto& model : qv::dictation::model_catalog())
        numbers.insert(qv::shell::model_button_number(model));
    // Pins the catalog's size, so adding or removing a model means updating this number.
    EXPECT_EQ(qv::dictation::model_catalog().size(), 27u);
    EXPECT_EQ(numbers.size(), qv::dictation::model_catalog().size()) << "every row's button number differs";
    // Pins one concrete number, which shows a change in how numbers are formed even when they stay
    // unique.
    EXPECT_EQ(qv::shell::model_button_number(*qv::dictation::find_catalog_model("small.en-q5_1")), 704u);
}

// A known load decides the line and the GPU fact is then ignored. Without a load the line says the
// device is still open, and names the GPU only when it is a discrete one.
TEST(SettingsTexts, SpeechDeviceLine) {
    using qv::shell::DeviceLoad;
    // The two facts differ in the last field alone, so the difference between their lines comes
    // from that field.
    qv::dictation::GpuFact good{"RTX 4070", 8000, true};
    qv::dictation::GpuFact bad{"RTX 4070", 8000, false};
    EXPECT_EQ(qv::shell::speech_device_line(DeviceLoad{"CPU", "8 threads"}, good), "CPU: 8 threads");
    // The label must be exactly "CPU" to count as the processor. "GP" and "CP" are cut-off labels
    // that a looser comparison, by first letters for instance, could mistake for it; both are
    // shown as a GPU's name.
    EXPECT_EQ(qv::shell::speech_device_line(DeviceLoad{"GP", "x"}, std::nullopt), "GPU: GP: x");
    EXPECT_EQ(qv::shell::speech_device_line(DeviceLoad{"CP", "x"}, std::nullopt), "GPU: CP: x");
    EXPECT_EQ(qv::shell::speech_device_line(std::nullopt, good),
              "Speech device: decided when you next dictate (a discrete GPU, RTX 4070, was found)");
    EXPECT_EQ(qv::shell::speech_device_line(std::nullopt, bad),
              "Speech device: decided when you next dictate (the CPU unless a GPU is found and is faster)");
    // No GPU fact reads the same as a GPU that is not discrete.
    EXPECT_EQ(qv::shell::speech_device_line(std::nullopt, std::nullopt),
              "Speech device: decided when you next dictate (the CPU unless a GPU is found and is faster)");
    // The shell's one text for the last load: "{label} · {detail}".
    auto load = qv::shell::split_device_load(std::string("CPU · 8 threads"));
    ASSERT_TRUE(load);
    EXPECT_EQ(qv::shell::speech_device_line(load, std::nullopt), "CPU: 8 threads");
    // The text is split at the dot between label and detail, and the label then decides the
    // prefix: "RTX 4070" is not "CPU", so the line starts with "GPU:".
    EXPECT_EQ(qv::shell::speech_device_line(qv::shell::split_device_load(std::string("RTX 4070 · Cuda")),
                                            std::nullopt),
              "GPU: RTX 4070: Cuda");
    // No stored text means no load, which leads to the undecided line above.
    EXPECT_FALSE(qv::shell::split_device_load(std::nullopt));
}

// --- The frame ---

TEST(SettingsFrame, PageListHeaderAndPageClicks) {
    Bench b;
    b.open();
    auto frame = b.frame();
    // Stops here on a wrong count, because the indexing below would otherwise run past the end.
    ASSERT_EQ(frame.pages.size(), 5u);
    std::vector<std::string> names;
    for (const auto& p : frame.pages)
        names.push_back(p.label);
    // The order matters beyond the display: the index of a name is the number in its page button's
    // id, as in page 1 for Speech.
    EXPECT_EQ(names, (std::vector<std::string>{"Dictation", "Speech", "Shortcuts", "Appearance", "System"}));
    EXPECT_TRUE(frame.pages[0].selected);
    EXPECT_EQ(frame.pages[1].id, vela::ElementId("page", 1));
    b.run(frame.pages[1].on_click);
    // The click changes the view, not the frame already built, so the frame has to be taken again
    // to show the new page.
    frame = b.frame();
    EXPECT_EQ(frame.name, "Speech");
    EXPECT_EQ(frame.description, qv::shell::settings_page_description(qv::shell::SettingsPage::speech));
    EXPECT_TRUE(frame.pages[1].selected);
    EXPECT_FALSE(frame.pages[0].selected);
}

TEST(SettingsFrame, ImportCardOnlyWithAScanThatCarriesAnOffer) {
    Bench b;
    b.answers->scan.import_offer = qv::shell::ImportOffer{12, true};
    b.open();
    // Drops the scan's result by hand, which puts the view back into its state before a result has
    // arrived.
    b.with([](auto& v) { v.machine.reset(); });
    EXPECT_FALSE(b.frame().import_card) << "no scan result yet: no card, even with an offer coming";

    // With no entries the sentence leaves out the dictations and their audio; with 12 it names the
    // number.
    struct Case {
        std::uint64_t entries;
        const char* body;
    } cases[] = {
        {0, "Import its settings and keep using its models in place. Vantrel is not changed."},
        {12,
         "Import its settings, its 12 dictations and their audio and keep using its models in place. Vantrel "
         "is not changed."},
    };
    for (const Case& c : cases) {
        b.with([&](auto& v) {
            // The first pass has no scan result, since it was reset above; the second finds the
            // one made here and just changes its offer.
            if (!v.machine) v.machine.emplace();
            v.machine->import_offer = qv::shell::ImportOffer{c.entries, false};
        });
        auto card = b.frame().import_card;
        // Stops the test before the card is dereferenced.
        ASSERT_TRUE(card) << c.entries;
        EXPECT_EQ(card->title, "Vantrel is installed here");
        EXPECT_EQ(card->body, c.body);
    }
    auto card = b.frame().import_card;
    ASSERT_EQ(card->buttons.size(), 3u);
    EXPECT_EQ(labels(card->buttons),
              (std::vector<std::string>{"Import", "Import and switch off Vantrel's hotkey", "No thanks"}));
    // The buttons are clicked in drawing order, so the commands in the channel line up with the
    // labels: import, import with the hotkey off, dismiss.
    for (const UiButton& button : card->buttons)
        b.run(button.on_click);
    auto sent = b.posted();
    // Three clicks, three commands. Since nothing was drained before, this also shows that opening
    // the view posted nothing.
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<cmd::RunImport>(sent[0]));
    EXPECT_FALSE(std::get<cmd::RunImport>(sent[0]).switch_off);
    ASSERT_TRUE(std::holds_alternative<cmd::RunImport>(sent[1]));
    EXPECT_TRUE(std::get<cmd::RunImport>(sent[1]).switch_off);
    EXPECT_TRUE(std::holds_alternative<cmd::DismissImport>(sent[2]));

    // A scan result is present here but carries no offer, which must give no card either.
    b.with([](auto& v) { v.machine->import_offer.reset(); });
    EXPECT_FALSE(b.frame().import_card);
}

// --- Dictation ---

TEST(SettingsDictation, TheRecordingLimitRowFollowsTheForm) {
    // A limit that is not among the choices gets its own button at its place in ascending order,
    // labelled in the long form: 45 stands between "30 min" and "1 h" as "45 minutes", and 1 comes
    // first. A limit that is among them adds nothing.
    struct Case {
        std::uint32_t max_minutes;
        std::vector<std::string> labels;
        std::string lit;
        // The opening bracket is part of the expected text so that the duration must end there,
        // with its long form and nothing after it.
        std::string in_hint;
    } cases[] = {
        {45, {"30 min", "45 minutes", "1 h", "2 h", "4 h", "8 h"}, "45 minutes", "before 45 minutes ("},
        {60, {"30 min", "1 h", "2 h", "4 h", "8 h"}, "1 h", "before 1 hour ("},
        {1, {"1 minute", "30 min", "1 h", "2 h", "4 h", "8 h"}, "1 minute", "before 1 minute ("},
        {480, {"30 min", "1 h", "2 h", "4 h", "8 h"}, "8 h", "before 8 hours ("},
    };
    // The bench is made anew per case, because the limit enters through the form the view is
    // opened with.
    for (const Case& c : cases) {
        Bench b;
        Settings form = qv::config::default_settings();
        form.dictation.max_minutes = c.max_minutes;
        b.open(form);
        auto body = b.frame().body;
        const UiRow* row = find_row(body, "Longest recording");
        ASSERT_NE(row, nullptr);
        auto buttons = options_of(row);
        EXPECT_EQ(labels(buttons), c.labels) << c.max_minutes;
        // Exactly one option may be lit, also when it is the added one.
        EXPECT_EQ(highlighted(buttons), std::vector<std::string>{c.lit}) << c.max_minutes;
        EXPECT_NE(row->hint->find(c.in_hint), std::string::npos) << *row->hint;
        if (c.max_minutes == 45) {
            // Ids count the drawn buttons, so the added option takes index 1 and moves the later
            // ones along by one.
            EXPECT_EQ(buttons[1].id, vela::ElementId("limit", 1));
            // With 45 added the buttons are 30, 45, 60 and 120 minutes, so index 3 is "2 h" and
            // must send 120. An index into the fixed choices would send 240.
            b.run(buttons[3].on_click);
            auto sent = b.sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].dictation.max_minutes, 120u);
        }
    }
}

TEST(SettingsDictation, SectionsRowsAndHints) {
    Bench b;
    b.open();
    auto body = b.frame().body;
    std::vector<std::string> titles;
    for (const UiSection* s : sections(body))
        titles.push_back(*s->title);
    // Fixes the sections' order as well as their names.
    EXPECT_EQ(titles, (std::vector<std::string>{"Pasting", "While you speak", "Words", "Recording limit"}));
    // Checked word for word, so a change to one of these hints has to be made here too.
    struct Case {
        const char* label;
        const char* hint;
    } cases[] = {
        {"Paste into the focused app", "Off: the words are copied and you paste them yourself."},
        {"Keep your clipboard", "Put what was on the clipboard back after pasting."},
        {"Skip silence", "Cut the pauses out before transcribing (voice activity detection)."},
        {"Sounds", "A short sound when recording starts and stops."},
        {"Cleanup", "Lite takes out fillers and stutters; Raw keeps every word as it was said."},
        {"Language", "auto, or a code such as en, de, sr. English-only models ignore it."},
        {"Names and terms", "Handed to the model so it spells them right."},
    };
    for (const Case& c : cases) {
        const UiRow* row = find_row(body, c.label);
        ASSERT_NE(row, nullptr) << c.label;
        EXPECT_EQ(row->hint, c.hint);
    }
    // The pointer stays good after this line because the row lives in body, not in what find_row
    // returns.
    auto* language = std::get_if<qv::shell::UiInput>(&find_row(body, "Language")->control);
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->width_px, 180);
    EXPECT_EQ(std::get<qv::shell::UiInput>(find_row(body, "Names and terms")->control).width_px, 250);
}

TEST(SettingsDictation, MethodButtonsAndClicksFromTheDrawnForm) {
    Bench b;
    Settings form = qv::config::default_settings();
    // The portal method can stand in the settings but has no button, so this form covers a value
    // the page cannot show as selected.
    form.dictation.paste_method = qv::config::PasteMethod::portal;
    form.dictation.cleanup = qv::config::Cleanup::lite;
    form.dictation.paste_combo = qv::config::PasteCombo::ctrl_v;
    b.open(form);
    // Empties the channel, so the counts below cover the clicks alone.
    b.posted();
    auto body = b.frame().body;
    auto methods = options_of(find_row(body, "Paste method"));
    EXPECT_EQ(labels(methods), (std::vector<std::string>{"Auto", "Clipboard only"}));
    // Nothing may be lit, since a fallback to "Auto" would misreport the stored method.
    EXPECT_TRUE(highlighted(methods).empty()) << "portal has no button";
    b.run(methods[1].on_click);
    auto sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dictation.paste_method, qv::config::PasteMethod::clipboard);

    // Two clicks before a refresh: each a whole value from the drawn form.
    auto cleanup = options_of(find_row(body, "Cleanup"));
    auto combo = options_of(find_row(body, "Paste chord"));
    EXPECT_EQ(cleanup[0].id, vela::ElementId("cleanup", 0));
    EXPECT_EQ(combo[1].id, vela::ElementId("combo", 1));
    b.run(cleanup[0].on_click);
    // This action carries the form as it was drawn, so it sends the clean-up as lite although the
    // click before it asked for raw.
    b.run(combo[1].on_click);
    sent = b.sent();
    ASSERT_EQ(sent.size(), 2u);
    // Both expected values start from the opened form, portal paste method included: the earlier
    // click on "Clipboard only" posted a command but did not alter the drawn form.
    Settings first = form, second = form;
    first.dictation.cleanup = qv::config::Cleanup::raw;
    second.dictation.paste_combo = qv::config::PasteCombo::ctrl_shift_v;
    // Comparing the whole settings also shows that a click changes no field besides its own.
    EXPECT_EQ(sent[0], first);
    EXPECT_EQ(sent[1], second) << "the second keeps the clean-up as drawn";

    auto sounds = std::get<qv::shell::UiSwitch>(find_row(body, "Sounds")->control);
    EXPECT_EQ(sounds.id, vela::ElementId("cues"));
    EXPECT_TRUE(sounds.on);
    // The handler is given the new state, so false stands for switching off a switch that was on.
    b.t.update([&](vela::App& cx) { sounds.on_change(false, cx); });
    sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].dictation.sound_cues);
}

// --- Shortcuts ---

qv::proto::ShortcutStatus shortcut(qv::config::Action action, std::string state,
                                   std::optional<std::string> detail = std::nullopt) {
    // The trigger is the same for each shortcut made here; tests vary the action, the state and
    // the detail.
    return qv::proto::ShortcutStatus{action, "Ctrl+Space", std::move(state), std::move(detail)};
}

TEST(SettingsShortcuts, BadgesFailureBoxAndRows) {
    // The box appears for the exact text "failed" alone. "FAILED" gets the danger badge but no
    // box, so the badge and the box are decided separately. The states "off" and "skipped" are
    // muted and not shown as errors.
    struct Case {
        const char* state;
        UiRole badge;
        bool box;
    } cases[] = {
        {"registered", UiRole::success, false}, {"pending", UiRole::warning, false},
        {"off", UiRole::muted, false},          {"skipped", UiRole::muted, false},
        {"failed", UiRole::danger, true},       {"FAILED", UiRole::danger, false},
    };
    for (const Case& c : cases) {
        Bench b;
        b.open();
        // Fills in what the shell would report, so no shortcut is registered with the system.
        b.with([&](auto& v) {
            v.page = qv::shell::SettingsPage::shortcuts;
            v.facts.shortcut_backend = "RegisterHotKey";
            v.facts.shortcuts = {shortcut(qv::config::Action::dictate_and_send, c.state)};
        });
        auto body = b.frame().body;
        // When there is a box it is the page's first block, so looking at the front covers both
        // its presence and its place.
        EXPECT_EQ(std::holds_alternative<qv::shell::UiFailureBox>(body.front()), c.box) << c.state;
        auto rows = items_of<qv::shell::UiShortcutRow>(body);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->badge, c.badge) << c.state;
        // The state is shown as reported, letter case included, even though it also decides the
        // badge.
        EXPECT_EQ(rows[0]->state, c.state);
        EXPECT_EQ(rows[0]->action, "Dictate into the terminal and press Enter");
        EXPECT_EQ(rows[0]->trigger, "Ctrl+Space");
    }
    EXPECT_EQ(qv::shell::shortcut_action_name(qv::config::Action::agent_stop),
              "Emergency stop for the computer-use agent");
}

TEST(SettingsShortcuts, EmptyListEmptyBackendDetailAndRebind) {
    Bench b;
    b.open();
    b.with([](auto& v) { v.page = qv::shell::SettingsPage::shortcuts; });
    auto body = b.frame().body;
    auto secs = sections(body);
    ASSERT_EQ(secs.size(), 2u);
    // With no shortcuts the first section still has the row with the rebind button, so the user
    // can try again.
    ASSERT_EQ(secs[0]->items.size(), 1u) << "only the Registered through row";
    const UiRow* through = find_row(body, "Registered through");
    ASSERT_NE(through, nullptr);
    EXPECT_TRUE(through->hint->starts_with(". If a key is taken")) << *through->hint;
    // A copy of the button, which stays usable when body is replaced further down.
    auto rebind = std::get<UiButton>(through->control);
    EXPECT_EQ(rebind.id, vela::ElementId("rebind"));
    b.run(rebind.on_click);
    auto sent = b.posted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cmd::ReapplyShortcuts>(sent[0]));

    b.with([](auto& v) { v.facts.shortcuts = {shortcut(qv::config::Action::dictate, "skipped", "taken")}; });
    // Replacing the body ends the life of the rows that secs and through point to; look rows up
    // again from here on.
    body = b.frame().body;
    auto rows = items_of<qv::shell::UiShortcutRow>(body);
    ASSERT_EQ(rows.size(), 1u);
    // The detail is shown for a skipped shortcut too, not just for a failed one.
    EXPECT_EQ(rows[0]->detail, "taken");
    // The row from the second section must still be there once the list above it has entries.
    EXPECT_TRUE(find_row(body, "Ctrl+V pastes"));
}

// --- Appearance and System ---

TEST(SettingsAppearanceAndSystem, ThemeAutostartFactsAndSessionLines) {
    Bench b;
    Settings form = qv::config::default_settings();
    form.appearance.theme = qv::config::Theme::dark;
    b.open(form);
    b.posted();
    // Sets the page directly; page changes by click are covered by the frame's test.
    b.with([](auto& v) { v.page = qv::shell::SettingsPage::appearance; });
    auto body = b.frame().body;
    auto themes = options_of(find_row(body, "Theme"));
    EXPECT_EQ(labels(themes), (std::vector<std::string>{"System", "Light", "Dark"}));
    EXPECT_EQ(highlighted(themes), std::vector<std::string>{"Dark"});
    EXPECT_EQ(themes[2].id, vela::ElementId("theme", 2));
    // The first button is "System", so the click must send that theme in place of the dark one the
    // form was opened with.
    b.run(themes[0].on_click);
    auto sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].appearance.theme, qv::config::Theme::system);

    b.with([](auto& v) {
        v.page = qv::shell::SettingsPage::system;
        // Autostart is read from the facts and not from the settings form.
        v.facts.autostart = true;
    });
    body = b.frame().body;
    auto autostart = std::get<UiButton>(find_row(body, "Start at login")->control);
    // One button serves both states: its label and its highlight follow the fact, and a click
    // posts a command of its own instead of changed settings.
    EXPECT_EQ(autostart.label, "On");
    EXPECT_TRUE(autostart.highlighted);
    b.run(autostart.on_click);
    auto posted = b.posted();
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<cmd::SetAutostart>(posted[0]));
    EXPECT_EQ(std::get<cmd::SetAutostart>(posted[0]).mode, 2) << "the toggle";

    auto facts = items_of<qv::shell::UiFact>(body);
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts[4]->caption, "Models folder");
    // The number is the count of extra model folders, none here and two further down.
    EXPECT_TRUE(facts[4]->value.ends_with(" (and 0 read-only folder(s))")) << facts[4]->value;
    // Session lines would follow the facts in this section, so without warnings its last item is
    // still a fact.
    EXPECT_TRUE(std::holds_alternative<qv::shell::UiFact>(sections(body)[1]->items.back()))
        << "no session lines: the section ends with the models row";

    b.with([](auto& v) {
        v.facts.autostart = false;
        v.facts.warnings = {"one", "two"};
        v.model_locations.extra_dirs = {"/a", "/b"};
    });
    // Taken again after the state change. The fact pointers above refer to the old body, which is
    // why the facts are collected once more at the end.
    body = b.frame().body;
    autostart = std::get<UiButton>(find_row(body, "Start at login")->control);
    EXPECT_EQ(autostart.label, "Off");
    EXPECT_FALSE(autostart.highlighted);
    auto lines = items_of<qv::shell::UiWarningLine>(body);
    // One line per warning, in the order given, so index 1 must be "two".
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]->text, "two");
    // Two extra folders were set, and the models row keeps its place as the fifth fact with the
    // warning lines present.
    EXPECT_TRUE(items_of<qv::shell::UiFact>(body)[4]->value.ends_with(" (and 2 read-only folder(s))"));
}

}  // namespace
}  // namespace settings_model_test
