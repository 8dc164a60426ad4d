/*
 * Pairs key texts with member pointers, one compile-time tuple per settings record.
 * deserialize_settings and serialize_settings start at the Settings table, and a member that is
 * itself a record leads on to that record's table, so hub.limits.messages_per_minute is reached
 * through Settings, HubSettings and HubLimits. No defaults or ranges live here: defaults come from
 * the member initialisers, and validate_settings applies the ranges after a read. A new setting
 * needs an entry here besides its member, or the file can neither set it nor keep it.
 */
#pragma once
// Every settings record as the file sees it: its name in read errors and its keys in
// write order. Reading and writing both walk these tables.

#include "qv-config/settings.h"
#include "toml_read.h"

#include <string_view>
#include <tuple>

namespace qv::config::detail {

// #R turns the type's name into the text for errors, so that text follows a rename of the type
// while the file's keys do not. make_tuple lets every field keep its own type, and the parentheses
// of field(...) keep its inner comma from splitting the macro's arguments. A specialisation must
// be visible before the first use of Schema<R>.
#define QV_RECORD(R, ...)                                            \
    template <>                                                      \
    struct Schema<R> {                                               \
        static constexpr std::string_view name = #R;                 \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
    }

// The key texts are the file format: after a rename here, files that still hold the old key no
// longer reach the member. Renaming only the member changes nothing on disk.
QV_RECORD(General, field("log_level", &General::log_level), field("debug_control", &General::debug_control),
          field("gpu_mode", &General::gpu_mode));

QV_RECORD(Appearance, field("theme", &Appearance::theme));

// For a file of layout 0, migrate_from_layout_0 has already rewritten these texts in the parsed
// table. It goes through whatever keys the section holds, so a shortcut added here needs no change
// there.
QV_RECORD(Shortcuts, field("dictate", &Shortcuts::dictate), field("overlay", &Shortcuts::overlay),
          field("dictate_to_terminal", &Shortcuts::dictate_to_terminal),
          field("dictate_and_send", &Shortcuts::dictate_and_send),
          field("agent_stop", &Shortcuts::agent_stop));

// After a read both percentages are clamped to 30..100 and release_after_secs is cut to 3600, so
// width_percent = 20 loads as 30.
QV_RECORD(Overlay, field("backend", &Overlay::backend), field("always_on_top", &Overlay::always_on_top),
          field("width_percent", &Overlay::width_percent), field("height_percent", &Overlay::height_percent),
          field("esc_hides", &Overlay::esc_hides), field("release_after_secs", &Overlay::release_after_secs));

// Stands under `terminal` in the file: a section takes its name from the key in the Settings
// table, not from the type.
QV_RECORD(TerminalSettings, field("font_family", &TerminalSettings::font_family),
          field("palette", &TerminalSettings::palette), field("font_size", &TerminalSettings::font_size),
          field("line_height", &TerminalSettings::line_height),
          field("scrollback", &TerminalSettings::scrollback), field("shell", &TerminalSettings::shell),
          field("osc52", &TerminalSettings::osc52), field("cursor_shape", &TerminalSettings::cursor_shape),
          field("cursor_blink", &TerminalSettings::cursor_blink),
          field("kitty_keyboard", &TerminalSettings::kitty_keyboard),
          field("ctrl_v_paste", &TerminalSettings::ctrl_v_paste));

QV_RECORD(Memory, field("trim_after_close", &Memory::trim_after_close));

// An http_port below 1024 goes back to the default, while the numbers that validation clamps move
// to the nearest limit: preview_seconds = 30 loads as 10.
QV_RECORD(Dictation, field("model", &Dictation::model), field("language", &Dictation::language),
          field("vocabulary", &Dictation::vocabulary), field("vad", &Dictation::vad),
          field("cleanup", &Dictation::cleanup), field("auto_paste", &Dictation::auto_paste),
          field("paste_method", &Dictation::paste_method), field("paste_combo", &Dictation::paste_combo),
          field("restore_clipboard", &Dictation::restore_clipboard),
          field("sound_cues", &Dictation::sound_cues), field("input_device_id", &Dictation::input_device_id),
          field("input_device_label", &Dictation::input_device_label),
          field("keep_audio_count", &Dictation::keep_audio_count),
          field("max_minutes", &Dictation::max_minutes),
          field("preview_enabled", &Dictation::preview_enabled),
          field("preview_seconds", &Dictation::preview_seconds),
          field("preview_max_lines", &Dictation::preview_max_lines),
          field("preview_font_px", &Dictation::preview_font_px),
          field("http_mirror", &Dictation::http_mirror), field("http_port", &Dictation::http_port));

// Validation cuts only large values here, idle_secs to 1800 and threads to 256; 0 passes for both.
QV_RECORD(Stt, field("device", &Stt::device), field("idle_secs", &Stt::idle_secs),
          field("threads", &Stt::threads), field("notify_cpu_fallback", &Stt::notify_cpu_fallback));

QV_RECORD(Models, field("extra_dirs", &Models::extra_dirs));

// Validation clamps only margin; x and y stay as read.
QV_RECORD(Orb, field("visible", &Orb::visible), field("corner", &Orb::corner), field("margin", &Orb::margin),
          field("x", &Orb::x), field("y", &Orb::y));

QV_RECORD(KeldaSettings, field("inject", &KeldaSettings::inject), field("api", &KeldaSettings::api),
          field("toolsets", &KeldaSettings::toolsets),
          field("standing_order", &KeldaSettings::standing_order),
          field("grant_days", &KeldaSettings::grant_days));

// Saving does not validate, so a mode of trusted is written as it stands, and the next load turns
// it into ask.
QV_RECORD(Agents, field("mode", &Agents::mode),
          field("approval_timeout_secs", &Agents::approval_timeout_secs),
          field("trusted_minutes", &Agents::trusted_minutes), field("link_skills", &Agents::link_skills),
          field("context", &Agents::context), field("speak", &Agents::speak),
          field("log_typed_text", &Agents::log_typed_text), field("kelda", &Agents::kelda));

QV_RECORD(HubClaude, field("bin", &HubClaude::bin), field("cwd", &HubClaude::cwd),
          field("max_turns", &HubClaude::max_turns), field("max_budget_usd", &HubClaude::max_budget_usd),
          field("idle_minutes", &HubClaude::idle_minutes));

QV_RECORD(HubTailnet, field("serve", &HubTailnet::serve), field("require_login", &HubTailnet::require_login));

QV_RECORD(HubRelay, field("enabled", &HubRelay::enabled), field("url", &HubRelay::url));

QV_RECORD(HubTelegram, field("enabled", &HubTelegram::enabled), field("token_ref", &HubTelegram::token_ref),
          field("api_base", &HubTelegram::api_base));

QV_RECORD(HubSlack, field("enabled", &HubSlack::enabled), field("app_token_ref", &HubSlack::app_token_ref),
          field("bot_token_ref", &HubSlack::bot_token_ref), field("api_base", &HubSlack::api_base),
          field("channels", &HubSlack::channels), field("team", &HubSlack::team));

QV_RECORD(HubAgentd, field("enabled", &HubAgentd::enabled), field("url", &HubAgentd::url),
          field("token_ref", &HubAgentd::token_ref));

QV_RECORD(HubVoice, field("enabled", &HubVoice::enabled), field("model_file", &HubVoice::model_file),
          field("device", &HubVoice::device));

// Every key here has a lower and an upper limit in validate_settings, which names it by its dotted
// text. Those literals do not follow a rename made here.
QV_RECORD(HubLimits, field("messages_per_minute", &HubLimits::messages_per_minute),
          field("pair_attempts_per_hour", &HubLimits::pair_attempts_per_hour),
          field("concurrent_conversations", &HubLimits::concurrent_conversations),
          field("approval_expiry_secs", &HubLimits::approval_expiry_secs),
          field("max_attachment_mib", &HubLimits::max_attachment_mib));

// The plain keys come first; from `claude` on, each entry is a record with a table of its own,
// whose keys land under hub and that entry's key.
QV_RECORD(HubSettings, field("enabled", &HubSettings::enabled), field("port", &HubSettings::port),
          field("bind", &HubSettings::bind), field("account_mode", &HubSettings::account_mode),
          field("issuer", &HubSettings::issuer), field("jwks_url", &HubSettings::jwks_url),
          field("audience", &HubSettings::audience), field("hosts", &HubSettings::hosts),
          field("claude", &HubSettings::claude), field("tailnet", &HubSettings::tailnet),
          field("relay", &HubSettings::relay), field("telegram", &HubSettings::telegram),
          field("slack", &HubSettings::slack), field("agentd", &HubSettings::agentd),
          field("voice", &HubSettings::voice), field("limits", &HubSettings::limits));

// validate_settings leaves these two numbers alone, so the record and a later save keep what the
// file said. The limits apply on use, through the clamp methods: quiet_ms = 20 stays 20 here, and
// clamp_quiet_ms() gives 50.
QV_RECORD(InitialInput, field("text", &InitialInput::text), field("enter", &InitialInput::enter),
          field("when_screen_shows", &InitialInput::when_screen_shows),
          field("quiet_ms", &InitialInput::quiet_ms), field("timeout_secs", &InitialInput::timeout_secs));

QV_RECORD(Profile, field("name", &Profile::name), field("title", &Profile::title),
          field("argv", &Profile::argv), field("cwd", &Profile::cwd), field("env", &Profile::env),
          field("agent", &Profile::agent), field("initial_input", &Profile::initial_input));

// read_settings_text looks at `version` before this table is walked: a newer number is refused,
// and a missing one or one of 0 or less is migrated and set to SETTINGS_VERSION. TOML wants a
// top-level key ahead of the first table header, and `version` stands first.
QV_RECORD(Settings, field("version", &Settings::version), field("general", &Settings::general),
          field("appearance", &Settings::appearance), field("shortcuts", &Settings::shortcuts),
          field("overlay", &Settings::overlay), field("terminal", &Settings::terminal),
          field("memory", &Settings::memory), field("dictation", &Settings::dictation),
          field("stt", &Settings::stt), field("models", &Settings::models), field("orb", &Settings::orb),
          field("agents", &Settings::agents), field("hub", &Settings::hub),
          field("profiles", &Settings::profiles));

#undef QV_RECORD

}  // namespace qv::config::detail
