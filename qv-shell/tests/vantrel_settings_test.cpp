// Vantrel's settings.json over this program's settings.

#include "import/vantrel_settings.h"

#include "qv-base/json.h"
#include "qv-config/trigger.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using qv::config::Settings;
using qv::shell::ImportedSettings;

// Feeds short JSON texts to import_settings and compares three results: the settings, the names of
// what changed, and the notes for the user. In the table test each row starts from the defaults,
// lets `before` alter them, imports the JSON over them through run, and then checks the outcome.
// Both lists are compared whole and in order, with the portal note last. The later tests look at
// the notes alone: their order when one file causes several, and how they repeat text taken from
// the file.
constexpr const char* portal_settings =
    "the RemoteDesktop portal permission is not copied (it belongs to Vantrel's app id): GNOME will ask once "
    "for Tolvane";
// Expected only where the file says "widgetHidden":false. A file without the key gets no such
// note, and true sets orb.visible to never without one.
constexpr const char* orb_note =
    "the orb now appears while you dictate instead of staying on screen (orb.visible = \"always\" brings the "
    "old behaviour back, at 40 MB)";

// A text that does not parse is recorded as a failure but does not stop the test, so the import
// still runs, on a default Value.
ImportedSettings run(const char* json, const Settings& current = qv::config::default_settings()) {
    auto value = qv::base::json::parse(json);
    EXPECT_TRUE(value) << json;
    return qv::shell::import_settings(value.value_or(qv::base::json::Value()), current);
}

}  // namespace

TEST(VantrelSettings, EachKeyAsTheTableSays) {
    using Check = std::function<void(const Settings&)>;
    // One import: the file's text, the settings it is laid over, and what must come out.
    struct Case {
        const char* json;
        // Edits the defaults into the current settings. A row needs this when the imported value
        // equals the default, or when it must show that a current value is kept or replaced.
        std::function<void(Settings&)> before;
        Check check;
        // In the importer's own order, not the file's: previewMaxLines stands before
        // previewSeconds in one row, yet dictation.preview_seconds is named first. A value equal
        // to the current one is not named, as with a keepAudioCount of 25.
        std::vector<std::string> changed;
        std::vector<std::string> notes;  // before the portal note
    };
    auto none = [](Settings&) {};
    // A root that is no object, such as [1,2], acts like an empty one. keepAudioCount is held to
    // 10..100, so 5 gives 10 and 250 gives 100. 4294967296 is 2^32 and must give 100 too: cut to
    // 32 bits first it would be 0 and end up as 10. Negative and fractional numbers are skipped,
    // not clamped, so the default 25 stays.
    const Case cases[] = {
        {"{}", none, [](const Settings& s) { EXPECT_EQ(s, qv::config::default_settings()); }, {}, {}},
        {"[1,2]", none, [](const Settings& s) { EXPECT_EQ(s, qv::config::default_settings()); }, {}, {}},
        {R"({"keepAudioCount":5})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.keep_audio_count, 10u); },
         {"dictation.keep_audio_count"},
         {}},
        {R"({"keepAudioCount":250})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.keep_audio_count, 100u); },
         {"dictation.keep_audio_count"},
         {}},
        {R"({"keepAudioCount":4294967296})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.keep_audio_count, 100u); },
         {"dictation.keep_audio_count"},
         {}},
        {R"({"keepAudioCount":-3})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.keep_audio_count, 25u); },
         {},
         {}},
        {R"({"keepAudioCount":7.5})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.keep_audio_count, 25u); },
         {},
         {}},
        {R"({"keepAudioCount":25})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.keep_audio_count, 25u); },
         {},
         {}},
        {R"({"previewMaxLines":0,"previewSeconds":99,"previewFontPx":10})",
         none,
         [](const Settings& s) {
             // With the next two rows this fixes the ranges: 1 to 10 lines, 2 to 10 seconds and 10
             // to 22 px. Here 0 lines become 1 and 99 seconds become 10, while 10 px is already
             // the lowest size allowed.
             EXPECT_EQ(s.dictation.preview_max_lines, 1u);
             EXPECT_EQ(s.dictation.preview_seconds, 10u);
             EXPECT_EQ(s.dictation.preview_font_px, 10u);
         },
         {"dictation.preview_seconds", "dictation.preview_max_lines", "dictation.preview_font_px"},
         {}},
        {R"({"previewSeconds":1,"previewMaxLines":11,"previewFontPx":23})",
         none,
         [](const Settings& s) {
             // The opposite ends: 1 second rises to 2, 11 lines drop to 10 and 23 px drops to 22.
             EXPECT_EQ(s.dictation.preview_seconds, 2u);
             EXPECT_EQ(s.dictation.preview_max_lines, 10u);
             EXPECT_EQ(s.dictation.preview_font_px, 22u);
         },
         {"dictation.preview_seconds", "dictation.preview_max_lines", "dictation.preview_font_px"},
         {}},
        {R"({"previewFontPx":9})",
         [](Settings& s) { s.dictation.preview_font_px = 16; },
         [](const Settings& s) { EXPECT_EQ(s.dictation.preview_font_px, 10u); },
         {"dictation.preview_font_px"},
         {}},
        {R"({"port":80})", none, [](const Settings& s) { EXPECT_FALSE(s.dictation.http_mirror); }, {}, {}},
        {R"({"port":1023})", none, [](const Settings& s) { EXPECT_FALSE(s.dictation.http_mirror); }, {}, {}},
        {R"({"port":1024})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.http_port, 1024); },
         {"dictation.http_port", "dictation.http_mirror"},
         {}},
        {R"({"port":65535})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.http_port, 65535); },
         {"dictation.http_port", "dictation.http_mirror"},
         {}},
        {R"({"port":65536})", none, [](const Settings& s) { EXPECT_FALSE(s.dictation.http_mirror); }, {}, {}},
        {R"({"port":70000})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.http_port, 7423); },
         {},
         {}},
        {R"({"port":4294968320})",
         none,
         [](const Settings& s) {
             // A port outside 1024..65535 is skipped, not clamped, and leaves the mirror off.
             // 4294968320 is 2^32 + 1024, so a check made after cutting it to 32 bits would
             // wrongly see the valid port 1024.
             EXPECT_EQ(s.dictation.http_port, 7423);
             EXPECT_FALSE(s.dictation.http_mirror);
         },
         {},
         {}},
        {R"({"port":8080})",
         none,
         [](const Settings& s) {
             // An accepted port also turns the mirror on, so both names are listed.
             EXPECT_EQ(s.dictation.http_port, 8080);
             EXPECT_TRUE(s.dictation.http_mirror);
         },
         {"dictation.http_port", "dictation.http_mirror"},
         {}},
        {R"({"port":8080})",
         [](Settings& s) {
             // Both values already match what the import would set, so nothing counts as changed.
             s.dictation.http_port = 8080;
             s.dictation.http_mirror = true;
         },
         [](const Settings& s) { EXPECT_EQ(s.dictation.http_port, 8080); },
         {},
         {}},
        {R"({"cleanup":"pro"})",
         [](Settings& s) { s.dictation.cleanup = qv::config::Cleanup::lite; },
         [](const Settings& s) { EXPECT_EQ(s.dictation.cleanup, qv::config::Cleanup::lite); },
         {},
         {"the clean-up mode \"pro\" (Vantrel's large clean-up model on the CPU, 1.29 GB resident) is not in "
          "Tolvane 1.0; it is now \"lite\" (fillers and stutters only)"}},
        {R"({"cleanup":"fancy"})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.cleanup, qv::config::Cleanup::raw); },
         {},
         {}},
        {R"({"inputDeviceId":"mic-1"})",
         [](Settings& s) {
             // The id is the same as in the file; only the label differs, and that alone is enough
             // for dictation.input_device_id to be listed.
             s.dictation.input_device_id = "mic-1";
             s.dictation.input_device_label = "Old label";
         },
         [](const Settings& s) {
             EXPECT_EQ(s.dictation.input_device_id, "mic-1");
             // The label goes with the id: a file that gives an id without a label clears the old
             // one. A label without an id is ignored, as a later row shows.
             EXPECT_EQ(s.dictation.input_device_label, std::nullopt);
         },
         {"dictation.input_device_id"},
         {}},
        {R"({"inputDeviceId":"mic-2","inputDeviceLabel":"USB"})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.input_device_label, "USB"); },
         {"dictation.input_device_id"},
         {}},
        {R"({"inputDeviceLabel":"USB"})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.input_device_label, std::nullopt); },
         {},
         {}},
        {R"({"widgetX":10})", none, [](const Settings& s) { EXPECT_EQ(s.orb.x, std::nullopt); }, {}, {}},
        {R"({"widgetX":-10,"widgetY":20,"widgetMargin":900})",
         none,
         [](const Settings& s) {
             // The position is taken only when both coordinates are there; the row before, with
             // widgetX alone, leaves x empty. Negative coordinates are kept. The two share one
             // entry in the changed list, and a new margin gets none.
             EXPECT_EQ(s.orb.x, -10);
             EXPECT_EQ(s.orb.y, 20);
             // The margin is held to 0..400: 900 gives 400 here, and -5 gives 0 in the next row.
             EXPECT_EQ(s.orb.margin, 400);
         },
         {"orb.x, orb.y"},
         {}},
        {R"({"widgetMargin":-5})", none, [](const Settings& s) { EXPECT_EQ(s.orb.margin, 0); }, {}, {}},
        {R"({"widgetX":9223372036854775807,"widgetY":-9223372036854775808,"widgetMargin":40000000000})",
         none,
         [](const Settings& s) {
             // The largest and smallest signed 64-bit numbers are held to the 32-bit limits
             // instead of wrapping: cut to its low 32 bits, the x given here would be -1.
             EXPECT_EQ(s.orb.x, 2147483647);
             EXPECT_EQ(s.orb.y, -2147483648);
             EXPECT_EQ(s.orb.margin, 400);
         },
         {"orb.x, orb.y"},
         {}},
        // Beyond 2^63 - 1 a number is no signed whole number: skipped.
        {R"({"widgetX":9223372036854775808,"widgetY":1,"widgetMargin":18446744073709551615})",
         [](Settings& s) { s.orb.margin = 50; },
         [](const Settings& s) {
             // The unusable x takes the valid y of 1 with it, since the position needs both.
             EXPECT_EQ(s.orb.x, std::nullopt);
             // Starting from 50 shows that the number is skipped: clamping would give 400, and
             // reading 2^64 - 1 as signed would give -1 and then 0.
             EXPECT_EQ(s.orb.margin, 50);
         },
         {},
         {}},
        {R"({"widgetCorner":"bottom-right"})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.orb.corner, qv::config::Corner::bottom_right); },
         {},
         {}},
        {R"({"widgetCorner":""})",
         [](Settings& s) { s.orb.corner = qv::config::Corner::top_left; },
         [](const Settings& s) { EXPECT_EQ(s.orb.corner, qv::config::Corner::bottom_right); },
         {"orb.corner"},
         {}},
        {R"({"widgetCorner":"middle"})",
         [](Settings& s) { s.orb.corner = qv::config::Corner::top_left; },
         [](const Settings& s) { EXPECT_EQ(s.orb.corner, qv::config::Corner::bottom_right); },
         {"orb.corner"},
         {}},
        {R"({"widgetCorner":"top-right"})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.orb.corner, qv::config::Corner::top_right); },
         {"orb.corner"},
         {}},
        {R"({"shortcut":"<Control>space"})",
         [](Settings& s) { s.shortcuts.dictate = "Alt+X"; },
         [](const Settings& s) {
             // The shortcut is stored in the canonical form of its trigger, not in the file's
             // spelling. The row starts from Alt+X because Ctrl+Space is the default and would not
             // count as a change.
             EXPECT_EQ(s.shortcuts.dictate,
                       qv::config::format_trigger_canonical(*qv::config::parse_trigger("Ctrl+Space")));
         },
         {"shortcuts.dictate"},
         {}},
        {R"({"widgetShortcut":"   ","widgetStyle":"bubble"})", none, [](const Settings&) {}, {}, {}},
        {R"({"model":"../../x"})", none, [](const Settings& s) { EXPECT_EQ(s.dictation.model, ""); }, {}, {}},
        {R"({"model":"  "})", none, [](const Settings& s) { EXPECT_EQ(s.dictation.model, ""); }, {}, {}},
        {R"({"model":" small.en "})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.dictation.model, " small.en "); },
         {"dictation.model"},
         {}},
        {R"({"vocabulary":"  Tolvane, KELDA \n","language":""})",
         none,
         [](const Settings& s) {
             // Blanks and line breaks are trimmed at both ends and the inner space stays. The
             // model differs: " small.en " keeps its blanks, while a blank name or "../../x" is
             // skipped.
             EXPECT_EQ(s.dictation.vocabulary, "Tolvane, KELDA");
             // An empty language is a value of its own, not a missing key, so it replaces the
             // default and is listed.
             EXPECT_EQ(s.dictation.language, "");
         },
         {"dictation.language", "dictation.vocabulary"},
         {}},
        {R"({"autoPaste":"yes","vad":false,"pasteCombo":"ctrl-shift-v"})",
         none,
         [](const Settings& s) {
             // "yes" is a string, not a boolean, so the key is skipped and the default true stays.
             EXPECT_TRUE(s.dictation.auto_paste);
             EXPECT_FALSE(s.dictation.vad);
             // A known name is taken as it is. In the next row "shift-insert" gives ctrl_v even
             // though the current setting is ctrl_shift_v, so the current value is not kept there.
             EXPECT_EQ(s.dictation.paste_combo, qv::config::PasteCombo::ctrl_shift_v);
         },
         {"dictation.vad", "dictation.paste_combo"},
         {}},
        {R"({"pasteCombo":"shift-insert"})",
         [](Settings& s) { s.dictation.paste_combo = qv::config::PasteCombo::ctrl_shift_v; },
         [](const Settings& s) { EXPECT_EQ(s.dictation.paste_combo, qv::config::PasteCombo::ctrl_v); },
         {"dictation.paste_combo"},
         {}},
        {R"({"widgetHidden":true})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.orb.visible, qv::config::OrbVisible::never); },
         {"orb.visible"},
         {}},
        {R"({"widgetHidden":false})",
         none,
         [](const Settings& s) { EXPECT_EQ(s.orb.visible, qv::config::OrbVisible::while_dictating); },
         {},
         {orb_note}},
    };
    for (const Case& c : cases) {
        // The checks sit in lambdas inside the table, so a failure there would not say which JSON
        // was being imported without this trace.
        SCOPED_TRACE(c.json);
        // Made anew for each row, so that what one row's `before` sets cannot reach the next.
        Settings current = qv::config::default_settings();
        c.before(current);
        ImportedSettings out = run(c.json, current);
        c.check(out.settings);
        EXPECT_EQ(out.changed, c.changed);
        std::vector<std::string> notes = c.notes;
        // Even an empty file gets this note, so it is added here once instead of in each row.
        notes.push_back(portal_settings);
        EXPECT_EQ(out.notes, notes);
    }
}

// The notes follow the importer's order: the keys below stand in exactly the reverse order of
// their notes, and the portal note closes the list.
TEST(VantrelSettings, NotesComeInOrderAndABadShortcutIsKept) {
    ImportedSettings out = run(R"({"widgetStyle":"pill","widgetHidden":false,"cleanup":"pro",
        "widgetShortcut":"<Super>w","shortcut":"<Hyper>nonsense"})");
    EXPECT_EQ(out.settings.shortcuts.dictate, "Ctrl+Space");
    // Stops the test here on a wrong count, since the lines below read up to index 5.
    ASSERT_EQ(out.notes.size(), 6u);
    // The reason inside the note is taken from the parser itself, so rewording its message does
    // not break this test. The ASSERT_FALSE comes first because error() may be read only from a
    // failed result.
    auto error = qv::config::parse_trigger("<Hyper>nonsense");
    ASSERT_FALSE(error);
    EXPECT_EQ(out.notes[0], "the shortcut <Hyper>nonsense could not be read (" + error.error().to_string() +
                                "); keeping Ctrl+Space");
    EXPECT_EQ(out.notes[1],
              "the second shortcut for the widget (<Super>w) is not carried over: the orb has no summon key");
    // Only the ending is compared; the table above holds the whole text.
    EXPECT_TRUE(
        out.notes[2].ends_with("is not in Tolvane 1.0; it is now \"lite\" (fillers and stutters only)"));
    EXPECT_EQ(out.notes[3], orb_note);
    EXPECT_EQ(out.notes[4], "the wide pill style is not carried over; the orb is a circle");
    EXPECT_EQ(out.notes[5], portal_settings);
    // The unreadable shortcut is kept as it was, and widgetHidden false matches the default, so
    // neither is listed.
    EXPECT_EQ(out.changed, (std::vector<std::string>{"dictation.cleanup"}));
}

// A text from the file that a note repeats keeps the note on one line: one with a line
// break or another character that does not print comes quoted and escaped, any other as
// found.
TEST(VantrelSettings, ANoteRepeatsTheFilesTextOnOneLine) {
    struct Case {
        const char* json;
        std::string note;
    };
    const Case cases[] = {
        {R"({"widgetShortcut":"<Super>\u00e9"})",
         "the second shortcut for the widget (<Super>\xc3\xa9) is not carried over: the orb has no summon key"},
        {R"({"widgetShortcut":"<Super>w\r\nnote: forged"})",
         "the second shortcut for the widget (\"<Super>w\\r\\nnote: forged\") is not carried over: the orb has "
         "no summon key"},
        {R"({"widgetShortcut":"a\u2028b"})",
         "the second shortcut for the widget (\"a\\u{2028}b\") is not carried over: the orb has no summon key"},
    };
    for (const Case& c : cases) {
        ImportedSettings out = run(c.json);
        // The shortcut's note and the portal note; the first is read below, so a wrong count ends
        // the test.
        ASSERT_EQ(out.notes.size(), 2u) << c.json;
        EXPECT_EQ(out.notes[0], c.note);
    }

    // Here C++ turns \r into a real carriage return, while in the raw string below the JSON parser
    // does it. Both ways give the same text, so the parser's error matches the one in the note.
    const char* shortcut = "<Control>\r<Hyper>";
    auto error = qv::config::parse_trigger(shortcut);
    ASSERT_FALSE(error);
    ImportedSettings out = run(R"({"shortcut":"<Control>\r<Hyper>"})");
    ASSERT_EQ(out.notes.size(), 2u);
    EXPECT_EQ(out.notes[0], "the shortcut \"<Control>\\r<Hyper>\" could not be read (" + error.error().to_string() +
                                "); keeping Ctrl+Space");
    // Covers the whole note, so the parser's own message inside it must be free of line breaks as
    // well.
    EXPECT_EQ(out.notes[0].find_first_of("\r\n"), std::string::npos);
}
