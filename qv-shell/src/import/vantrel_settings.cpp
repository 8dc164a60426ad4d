// Vantrel's flat camelCase settings become this program's sections.

#include "import/vantrel_settings.h"

#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-config/trigger.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace qv::shell {

namespace {

using base::json::Value;

// A JSON integer of zero or more, as Vantrel's unsigned numbers; its low 32 bits would be
// the wrong number for anything beyond 32 bits, so it saturates instead.
std::optional<std::uint32_t> whole_number(const Value* v) {
    if (v == nullptr || !v->is_u64()) return std::nullopt;
    // The minimum is taken in 64 bits before the cast. 4294967306 thus becomes 4294967295, where a
    // bare cast would give 10.
    return std::uint32_t(std::min<std::uint64_t>(v->get_u64(), std::numeric_limits<std::uint32_t>::max()));
}

// A JSON integer from -2^63 to 2^63 - 1, saturated to the signed 32-bit range; a larger
// one is not a signed number and is skipped.
std::optional<std::int32_t> signed_number(const Value* v) {
    if (v == nullptr) return std::nullopt;
    // Numbers of zero or more are handled first: 3000000000 becomes 2147483647, while 2^63 is
    // skipped. Negative ones go through the clamp below, where -3000000000 becomes -2147483648.
    if (v->is_u64()) {
        if (v->get_u64() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int32_t(std::min<std::uint64_t>(v->get_u64(), std::numeric_limits<std::int32_t>::max()));
    }
    if (v->is_i64()) {
        return std::int32_t(std::clamp<std::int64_t>(v->get_i64(), std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
    }
    return std::nullopt;
}

// The pointer leads into the parsed document, so it is good only while that document lives. Null
// stands for a missing key or a value that is not a string.
const std::string* text(const Value* v) {
    return v == nullptr ? nullptr : v->as_string();
}

// The optional tells a missing key from a stored false. Callers must therefore test the optional
// first and read the bool separately.
std::optional<bool> flag(const Value* v) {
    return v == nullptr ? std::nullopt : v->as_bool();
}

// A model id becomes a file name: only a plain name is taken.
bool plain_model_id(std::string_view id) {
    // An empty id passes here; the caller rules out blank ones itself.
    if (id == "." || id == "..") return false;
    return id.find_first_of("/\\:") == std::string_view::npos;
}

// A text from Vantrel's file as a note shows it: as found, or quoted with its line breaks
// and other characters that do not print escaped, so that each note stays one line.
std::string as_found(const std::string& text) {
    return config::prints_as_written(text) ? text : config::quote_text(text);
}

// Collects the result while the keys are read. It starts from a copy of the current settings, so
// whatever Vantrel's file does not mention keeps its present value. The document is held by
// reference and must outlive the object.
class Import {
  public:
    Import(const Value& vantrel, const config::Settings& current) : in_(vantrel) { out_.settings = current; }

    // A null result is passed straight to text, flag or the number readers, which treat it as a
    // value to skip. That is how a document that is not an object yields no settings.
    const Value* key(std::string_view name) const { return in_.is_object() ? in_.find(name) : nullptr; }

    // Assigns, and counts the key when the value differs from before.
    template <class T, class U>
    void assign(T& field, U value, std::string_view name) {
        // The comparison is made after the conversion to the field's own type, so a value equal to
        // the present one is assigned but not listed as changed.
        T before = field;
        field = T(std::move(value));
        if (!(before == field)) out_.changed.emplace_back(name);
    }

    void note(std::string text) { out_.notes.push_back(std::move(text)); }
    ImportedSettings& result() { return out_; }

  private:
    const Value& in_;
    ImportedSettings out_;
};

}  // namespace

ImportedSettings import_settings(const Value& vantrel, const config::Settings& current) {
    Import im(vantrel, current);
    // Both references point into the result held by im. Writing through them directly bypasses the
    // change list, so code that does so has to add its own entry if one is wanted.
    config::Settings& s = im.result().settings;
    config::Dictation& d = s.dictation;

    if (const std::string* shortcut = text(im.key("shortcut"))) {
        auto trigger = config::parse_trigger(*shortcut);
        if (trigger) {
            // What is stored is the text formatted from the parsed trigger, not Vantrel's spelling
            // of it.
            im.assign(s.shortcuts.dictate, config::format_trigger_canonical(*trigger), "shortcuts.dictate");
        } else {
            // The field has not been touched on this path, so the note names the shortcut that
            // stays in force.
            im.note(base::format("the shortcut {} could not be read ({}); keeping {}", as_found(*shortcut),
                                 trigger.error().to_string(), s.shortcuts.dictate));
        }
    }
    // A blank text counts as no second shortcut and gives no note.
    if (const std::string* second = text(im.key("widgetShortcut"));
        second && !base::trim_white_space(*second).empty()) {
        im.note(base::format(
            "the second shortcut for the widget ({}) is not carried over: the orb has no summon key",
            as_found(*second)));
    }
    // Each row ties a key of Vantrel's file to the member it fills and the name reported when it
    // changes. A further plain on/off setting needs only a new row.
    const std::pair<const char*, std::pair<bool config::Dictation::*, const char*>> flags[] = {
        {"autoPaste", {&config::Dictation::auto_paste, "dictation.auto_paste"}},
        {"restoreClipboard", {&config::Dictation::restore_clipboard, "dictation.restore_clipboard"}},
        {"soundCues", {&config::Dictation::sound_cues, "dictation.sound_cues"}},
        {"vad", {&config::Dictation::vad, "dictation.vad"}},
    };
    for (const auto& [name, field] : flags) {
        if (auto on = flag(im.key(name))) im.assign(d.*field.first, *on, field.second);
    }
    if (const std::string* language = text(im.key("language")))
        im.assign(d.language, *language, "dictation.language");
    if (const std::string* vocabulary = text(im.key("vocabulary"))) {
        im.assign(d.vocabulary, std::string(base::trim_white_space(*vocabulary)), "dictation.vocabulary");
    }
    if (auto keep = whole_number(im.key("keepAudioCount"))) {
        // A number outside the range is moved to the nearest limit: 3 becomes 10 and 500 becomes
        // 100.
        im.assign(d.keep_audio_count, std::clamp<std::uint32_t>(*keep, 10, 100),
                  "dictation.keep_audio_count");
    }
    if (auto on = flag(im.key("previewEnabled")))
        im.assign(d.preview_enabled, *on, "dictation.preview_enabled");
    struct Clamped {
        const char* name;
        std::uint32_t config::Dictation::*field;
        std::uint32_t low, high;
        const char* key;
    };
    // The limits belong to each row and both ends are allowed. A previewSeconds of 0 becomes 2,
    // and a previewFontPx of 40 becomes 22.
    const Clamped clamped[] = {
        {"previewSeconds", &config::Dictation::preview_seconds, 2, 10, "dictation.preview_seconds"},
        {"previewMaxLines", &config::Dictation::preview_max_lines, 1, 10, "dictation.preview_max_lines"},
        {"previewFontPx", &config::Dictation::preview_font_px, 10, 22, "dictation.preview_font_px"},
    };
    for (const Clamped& c : clamped) {
        if (auto n = whole_number(im.key(c.name)))
            im.assign(d.*c.field, std::clamp(*n, c.low, c.high), c.key);
    }
    // A port outside the range is skipped, not clamped, since a neighbouring port would be a
    // different one: 80 changes nothing, 8080 sets the port and turns the mirror on. The check
    // also makes the cast to 16 bits lossless. An oversized number arrives saturated, so it cannot
    // wrap round into a valid port.
    if (auto port = whole_number(im.key("port")); port && *port >= 1024 && *port <= 65535) {
        im.assign(d.http_port, std::uint16_t(*port), "dictation.http_port");
        im.assign(d.http_mirror, true, "dictation.http_mirror");
    }
    // A blank id or one with a path separator or colon is skipped without a note, and the current
    // model stays.
    if (const std::string* model = text(im.key("model"));
        model && !base::trim_white_space(*model).empty() && plain_model_id(*model)) {
        im.assign(d.model, *model, "dictation.model");
    }
    // Any text other than "ctrl-shift-v" selects Ctrl+V; only a missing key or one that is not
    // text leaves the current choice.
    if (const std::string* combo = text(im.key("pasteCombo"))) {
        im.assign(d.paste_combo,
                  *combo == "ctrl-shift-v" ? config::PasteCombo::ctrl_shift_v : config::PasteCombo::ctrl_v,
                  "dictation.paste_combo");
    }
    // "pro" matches two of these tests: it is stored as lite and also gets the note. A word that
    // is none of the three leaves the setting alone.
    if (const std::string* cleanup = text(im.key("cleanup"))) {
        if (*cleanup == "raw") im.assign(d.cleanup, config::Cleanup::raw, "dictation.cleanup");
        if (*cleanup == "lite" || *cleanup == "pro")
            im.assign(d.cleanup, config::Cleanup::lite, "dictation.cleanup");
        if (*cleanup == "pro") {
            im.note(
                "the clean-up mode \"pro\" (Vantrel's large clean-up model on the CPU, 1.29 GB resident) is "
                "not in "
                "Tolvane 1.0; it is now \"lite\" (fillers and stutters only)");
        }
    }
    // The id and label are replaced as a pair. When Vantrel has no label, the old one is cleared,
    // as it would otherwise describe a different device. The key is listed as changed without a
    // comparison.
    if (const std::string* device = text(im.key("inputDeviceId"))) {
        d.input_device_id = *device;
        const std::string* label = text(im.key("inputDeviceLabel"));
        d.input_device_label = label ? std::optional<std::string>(*label) : std::nullopt;
        im.result().changed.emplace_back("dictation.input_device_id");
    }
    // The meaning is turned round: true becomes never, and false becomes while_dictating together
    // with the note below.
    if (auto hidden = flag(im.key("widgetHidden"))) {
        im.assign(s.orb.visible, *hidden ? config::OrbVisible::never : config::OrbVisible::while_dictating,
                  "orb.visible");
        if (!*hidden) {
            im.note(
                "the orb now appears while you dictate instead of staying on screen (orb.visible = "
                "\"always\" "
                "brings the old behaviour back, at 40 MB)");
        }
    }
    if (const std::string* corner = text(im.key("widgetCorner"))) {
        // The last branch takes every other text, so an unknown corner ends up as bottom right.
        config::Corner c = *corner == "top-left"      ? config::Corner::top_left
                           : *corner == "top-right"   ? config::Corner::top_right
                           : *corner == "bottom-left" ? config::Corner::bottom_left
                                                      : config::Corner::bottom_right;
        im.assign(s.orb.corner, c, "orb.corner");
    }
    // The margin is read as signed so that a negative one can be clamped instead of skipped: -5
    // becomes 0 and 900 becomes 400.
    if (auto margin = signed_number(im.key("widgetMargin"))) s.orb.margin = std::clamp(*margin, 0, 400);
    auto x = signed_number(im.key("widgetX"));
    auto y = signed_number(im.key("widgetY"));
    // A position needs both coordinates. With only one present, neither is taken, so an imported x
    // is never combined with the current y. Negative values are kept as they are.
    if (x && y) {
        s.orb.x = *x;
        s.orb.y = *y;
        im.result().changed.emplace_back("orb.x, orb.y");
    }
    if (const std::string* style = text(im.key("widgetStyle")); style && *style == "pill") {
        im.note("the wide pill style is not carried over; the orb is a circle");
    }
    // This note is added on every call, even when no key was found, so the notes are never empty.
    im.note(
        "the RemoteDesktop portal permission is not copied (it belongs to Vantrel's app id): GNOME will ask "
        "once "
        "for Tolvane");
    // result() returns a reference to a member, so without the move the whole structure would be
    // copied. s and d refer to the moved-from object afterwards, which is why this must stay the
    // last step.
    return std::move(im.result());
}

}  // namespace qv::shell
