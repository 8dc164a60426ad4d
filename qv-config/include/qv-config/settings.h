/*
 * Nested value types carry the settings, their member initialisers serving as defaults, so a
 * freshly constructed record is already filled in. Sections are held by value: copying a Settings
 * copies the whole tree, and the defaulted comparisons reach down through it, picking up new
 * members without further code. Loading returns a record that has been through validate_settings,
 * while save_settings writes what it is given unvalidated. Code that changes a copy must therefore
 * call validate_settings itself if it wants the ranges restored before saving.
 */
#pragma once
// The user's settings: one plain record, one member per section of settings.toml. The
// member order of every record is the order in which the file is written.
//
// A record comes from load_settings (settings_file.h) or default_settings; each holder
// keeps its own copy, and a change is made on a copy and saved whole.

#include "qv-config/enums.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::config {

// The layout number of the file this build writes.
inline constexpr std::uint32_t SETTINGS_VERSION = 1;

struct General {
    // Free text rather than an enum: choose_log_level parses it, and a word it does not know falls
    // back to info unless QV_LOG names a level.
    std::string log_level = "info";
    bool debug_control = false;
    GpuMode gpu_mode = GpuMode::lean;
    friend bool operator==(const General&, const General&) = default;
};

struct Appearance {
    // Written to the file as a word such as "system". to_text uses the enumerator's number as an
    // array index, so a value cast from 3 would index past the three texts; go through
    // enum_from_text instead.
    Theme theme = Theme::system;
    friend bool operator==(const Appearance&, const Appearance&) = default;
};

struct Shortcuts {
    // The five members stand in the same order as the values of Action, the order in which
    // shortcuts are resolved. The type accepts any text.
    std::string dictate = "Ctrl+Space";
    std::string overlay = "Super+Return";
    std::string dictate_to_terminal = "Ctrl+Shift+Space";
    std::string dictate_and_send = "Ctrl+Shift+Return";
    std::string agent_stop = "Ctrl+Super+Escape";
    friend bool operator==(const Shortcuts&, const Shortcuts&) = default;
};

struct Overlay {
    WindowBackend backend = WindowBackend::x11;
    bool always_on_top = true;
    // Being unsigned rules out negative numbers only; the type itself would hold 0 or 500.
    std::uint32_t width_percent = 100;
    std::uint32_t height_percent = 60;
    EscHides esc_hides = EscHides::idle_shell;
    std::uint64_t release_after_secs = 5;
    friend bool operator==(const Overlay&, const Overlay&) = default;
};

struct TerminalSettings {
    std::string font_family;
    TerminalPalette palette = TerminalPalette::dark;
    // The defaulted comparison uses floating-point equality, so a record holding a NaN here is
    // unequal even to its own copy.
    float font_size = 13.0f;
    float line_height = 1.0f;
    // TOML integers are signed 64-bit, so a number above 2^63-1 fits this member but not the file:
    // the writer refuses it and the save fails with nothing on disk touched.
    std::uint64_t scrollback = 10000;
    std::string shell;
    Osc52 osc52 = Osc52::write;
    CursorShape cursor_shape = CursorShape::block;
    bool cursor_blink = false;
    bool kitty_keyboard = true;
    bool ctrl_v_paste = true;
    friend bool operator==(const TerminalSettings&, const TerminalSettings&) = default;
};

struct Memory {
    bool trim_after_close = true;
    friend bool operator==(const Memory&, const Memory&) = default;
};

struct Dictation {
    std::string model;
    std::string language = "auto";
    std::string vocabulary;
    bool vad = true;
    Cleanup cleanup = Cleanup::raw;
    bool auto_paste = true;
    PasteMethod paste_method = PasteMethod::auto_;
    PasteCombo paste_combo = PasteCombo::ctrl_v;
    bool restore_clipboard = true;
    bool sound_cues = true;
    // None and an empty text are different values and compare unequal.
    std::optional<std::string> input_device_id;
    std::optional<std::string> input_device_label;
    std::uint32_t keep_audio_count = 25;
    std::uint32_t max_minutes = 120;
    bool preview_enabled = true;
    std::uint32_t preview_seconds = 4;
    std::uint32_t preview_max_lines = 3;
    std::uint32_t preview_font_px = 13;
    bool http_mirror = false;
    // The type limits this to 0 through 65535; a larger number in the file cannot be represented
    // here.
    std::uint16_t http_port = 7423;
    friend bool operator==(const Dictation&, const Dictation&) = default;
};

struct Stt {
    std::string device = "auto";
    std::uint64_t idle_secs = 120;
    std::uint32_t threads = 0;
    bool notify_cpu_fallback = true;
    friend bool operator==(const Stt&, const Stt&) = default;
};

struct Models {
    std::vector<std::string> extra_dirs;
    friend bool operator==(const Models&, const Models&) = default;
};

struct Orb {
    OrbVisible visible = OrbVisible::while_dictating;
    Corner corner = Corner::bottom_right;
    std::int32_t margin = 24;
    // Optional because 0 is a real coordinate and negative ones are representable too, so no plain
    // number could mean "not set".
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    friend bool operator==(const Orb&, const Orb&) = default;
};

struct KeldaSettings {
    KeldaInject inject = KeldaInject::all;
    std::string api = "http://127.0.0.1:7421/api";
    // Assigning a list replaces these thirteen names rather than adding to them. Comparison
    // respects order and duplicates, so the same names rearranged count as a changed record.
    std::vector<std::string> toolsets = {"core",   "planning", "build",  "files",  "git",
                                         "run",    "sessions", "agents", "memory", "handbook",
                                         "layout", "process",  "verify"};
    std::string standing_order = "default";
    std::uint32_t grant_days = 30;
    friend bool operator==(const KeldaSettings&, const KeldaSettings&) = default;
};

struct Agents {
    AgentMode mode = AgentMode::ask;
    std::uint64_t approval_timeout_secs = 120;
    std::uint32_t trusted_minutes = 10;
    bool link_skills = true;
    ContextCapture context = ContextCapture::title;
    bool speak = false;
    bool log_typed_text = false;
    // Kept after the plain members: if this record is written under its own table header, TOML
    // assigns the keys that follow to that table.
    KeldaSettings kelda;
    friend bool operator==(const Agents&, const Agents&) = default;
};

struct HubClaude {
    std::string bin;
    std::string cwd;
    std::uint32_t max_turns = 40;
    double max_budget_usd = 5.0;
    std::uint32_t idle_minutes = 10;
    friend bool operator==(const HubClaude&, const HubClaude&) = default;
};

struct HubTailnet {
    bool serve = false;
    std::string require_login;
    friend bool operator==(const HubTailnet&, const HubTailnet&) = default;
};

struct HubRelay {
    bool enabled = false;
    std::string url = "wss://relay.norvique.com";
    friend bool operator==(const HubRelay&, const HubRelay&) = default;
};

// Credential fields hold a token reference "vault:<service>/<name>", never the secret.
struct HubTelegram {
    bool enabled = false;
    // Read against the pattern above, the service is "telegram" and the name is "tolvane-bot".
    std::string token_ref = "vault:telegram/tolvane-bot";
    std::string api_base = "https://api.telegram.org";
    friend bool operator==(const HubTelegram&, const HubTelegram&) = default;
};

struct HubSlack {
    bool enabled = false;
    std::string app_token_ref = "vault:slack/tolvane-app-token";
    std::string bot_token_ref = "vault:slack/tolvane-bot-token";
    std::string api_base = "https://slack.com/api";
    std::vector<std::string> channels;
    std::string team;
    friend bool operator==(const HubSlack&, const HubSlack&) = default;
};

struct HubAgentd {
    bool enabled = false;
    std::string url = "ws://127.0.0.1:7480/ws";
    std::string token_ref = "vault:kelda/agentd-gateway-hub";
    friend bool operator==(const HubAgentd&, const HubAgentd&) = default;
};

struct HubVoice {
    // Starts true although the hub's own flag starts false. The record does not link the two, so
    // switching the hub on leaves this one on as well.
    bool enabled = true;
    std::string model_file;
    std::string device = "cpu";
    friend bool operator==(const HubVoice&, const HubVoice&) = default;
};

struct HubLimits {
    std::uint32_t messages_per_minute = 20;
    std::uint32_t pair_attempts_per_hour = 5;
    std::uint32_t concurrent_conversations = 4;
    std::uint64_t approval_expiry_secs = 300;
    std::uint32_t max_attachment_mib = 20;
    friend bool operator==(const HubLimits&, const HubLimits&) = default;
};

struct HubSettings {
    bool enabled = false;
    std::uint16_t port = 7425;
    std::string bind = "127.0.0.1";
    // The initialiser is needed: the zero value of AccountMode is required, not off.
    AccountMode account_mode = AccountMode::off;
    std::string issuer = "https://accounts.norvique.com";
    std::string jwks_url = "https://accounts.norvique.com/api/auth/jwks";
    std::string audience = "norvique";
    std::vector<std::string> hosts;
    // The nested records follow the hub's plain members. Under a header such as [hub.claude],
    // later keys belong to that table, so add a new plain member above this line.
    HubClaude claude;
    HubTailnet tailnet;
    HubRelay relay;
    HubTelegram telegram;
    HubSlack slack;
    HubAgentd agentd;
    HubVoice voice;
    HubLimits limits;
    friend bool operator==(const HubSettings&, const HubSettings&) = default;
};

struct InitialInput {
    std::string text;
    bool enter = true;
    std::vector<std::string> when_screen_shows;
    // Stored as given; the clamp methods are const and return the value to use without altering
    // the record. A quiet_ms of 20 is used as 50 and 60000 as 10000, while 700 passes unchanged.
    // For timeout_secs, 0 is used as 1 and 900 as 600.
    std::uint64_t quiet_ms = 700;
    std::uint64_t timeout_secs = 90;

    // The quiet period as used: at least 50 ms, at most 10000 ms.
    std::uint64_t clamp_quiet_ms() const;
    // The time limit as used: 0 becomes 1 s, at most 600 s.
    std::uint64_t clamp_timeout_secs() const;

    friend bool operator==(const InitialInput&, const InitialInput&) = default;
};

struct Profile {
    std::string name;
    std::string title;
    std::vector<std::string> argv;
    std::optional<std::string> cwd;
    // Each key occurs once, and iteration gives "PATH" before "home" whatever the insertion order,
    // because upper-case ASCII bytes sort first. This keeps repeated writes in one order.
    std::map<std::string, std::string> env;  // ordered by the bytes of the keys
    bool agent = false;
    // None differs from a present record left at its defaults, and the two compare unequal.
    std::optional<InitialInput> initial_input;
    friend bool operator==(const Profile&, const Profile&) = default;
};

struct Settings {
    // Decides how a file is treated on loading: missing, 0 or below means the old layout and a
    // migration, while a number above SETTINGS_VERSION is refused as Newer. A saved record has to
    // carry the current number to be read back without migrating.
    std::uint32_t version = SETTINGS_VERSION;
    General general;
    Appearance appearance;
    Shortcuts shortcuts;
    Overlay overlay;
    TerminalSettings terminal;
    Memory memory;
    Dictation dictation;
    Stt stt;
    Models models;
    Orb orb;
    Agents agents;
    HubSettings hub;
    // The vector does not prevent two profiles with the same name, and their order counts in
    // comparison.
    std::vector<Profile> profiles;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// The record that stands in for every absent section, and for the whole file when it
// cannot be loaded: version 1, every section at its defaults, no profiles.
Settings default_settings();
Shortcuts default_shortcuts();
KeldaSettings default_kelda_settings();
HubSettings default_hub_settings();

// Brings out-of-range values back into range in place and returns one warning per
// change ("terminal.font_size 100 is out of range; using 48"), in a fixed order.
std::vector<std::string> validate_settings(Settings& settings);

}  // namespace qv::config
