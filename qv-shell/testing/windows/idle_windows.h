/*
 * Stands in for the window side while keeping no state: commands to show, hide, theme or time
 * something return without effect, and is_open answers false for every kind. Requests that expect
 * an answer get a refusal at once, through their reply or as the return value, so a caller waiting
 * on one is not left hanging.
 */
#pragma once
// A window side for tests and benchmarks that need none: no window ever opens, no timer
// runs, the overlay and terminal requests are refused.

#include "shell/shell.h"

#include <memory>
#include <string>

namespace qv::shell::testing {

// One text for the overlay, terminal, typing and debug refusals, so a test can compare any of them
// with this constant.
inline constexpr const char* idle_windows_refusal = "this test has no windows";

class IdleWindows final : public ShellWindows {
  public:
    void summon_overlay(std::optional<ReplyTo<proto::Response>> reply) override { refuse(reply); }
    void hide_overlay() override {}
    void toggle_overlay(std::optional<ReplyTo<proto::Response>> reply) override { refuse(reply); }
    void show_window(WindowKind) override {}
    void handle_window_command(WindowCommand) override {}
    bool is_open(WindowKind) override { return false; }
    WindowFacts window_facts() const override { return {}; }
    proto::Response terminal_request(const proto::Request&) override {
        return proto::Response{false, idle_windows_refusal, {}};
    }
    void close_all_terminals() override {}
    TypeResult type_into_terminal(const std::string&, bool) override {
        // Typing reports its refusal as the error of an expected value, not as a Response.
        return std::unexpected(std::string(idle_windows_refusal));
    }
    void show_orb(const dictation::DictationSnapshot&) override {}
    void close_orb() override {}
    void refresh_history_view() override {}
    void start_orb_hide_timer(std::uint64_t, std::chrono::nanoseconds) override {}
    // The callback is dropped and never runs, but the caller still gets the real current time as
    // its start.
    std::chrono::steady_clock::time_point start_recording_tick(std::function<void(std::uint64_t)>) override {
        return std::chrono::steady_clock::now();
    }
    void stop_recording_tick() override {}
    // The callback is dropped here too, so a test must not wait for the reset.
    void start_tray_note_reset(std::uint64_t, std::function<void(std::uint64_t)>) override {}
    void apply_theme(config::Theme) override {}
    void apply_terminal_settings(const config::Settings&) override {}
    void apply_settings_to_view(SettingsViewUpdate) override {}
    void run_debug_command(const std::string&, const base::json::Value&,
                           ReplyTo<proto::Response> reply) override {
        (void)reply.send(proto::Response{false, idle_windows_refusal, {}});
    }

  private:
    // Takes the optional by reference to use the caller's reply in place. A request without a
    // reply is dropped silently, and the result of send is ignored.
    static void refuse(std::optional<ReplyTo<proto::Response>>& reply) {
        if (reply) (void)reply->send(proto::Response{false, idle_windows_refusal, {}});
    }
};

}  // namespace qv::shell::testing
