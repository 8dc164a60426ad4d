#pragma once
// The commands other threads post to the UI thread as the effects of a request they answer
// (a dictation's new state, the orb shown or hidden), counted as posted and as handled. The
// command channel keeps its order, so once the UI thread has handled as many as were posted
// at some moment, every effect posted before that moment has been handled.

#include "common/app_command.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <variant>

namespace qv::shell {

// The arms that are posted only as such effects (ShellHooks, MirrorHost): the command loop
// counts each one it handles.
inline bool is_counted_effect(const AppCommand& command) {
    return std::holds_alternative<cmd::Dictation>(command) ||
           std::holds_alternative<cmd::ShowOverlayForDictation>(command) ||
           std::holds_alternative<cmd::ShowOrb>(command);
}

class EffectCount {
  public:
    // Before the post, so that the count never trails what the channel holds.
    void posting() { posted_.fetch_add(1, std::memory_order_acq_rel); }
    // On the UI thread once the command ran; and for a post that failed (nothing handles it).
    void handled() { handled_.fetch_add(1, std::memory_order_acq_rel); }
    std::uint64_t posted() const { return posted_.load(std::memory_order_acquire); }
    std::uint64_t handled_count() const { return handled_.load(std::memory_order_acquire); }

  private:
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<std::uint64_t> handled_{0};
};

// Posts an effect, counted when `count` is given.
inline bool post_counted_effect(const AppSender& app, EffectCount* count, AppCommand command) {
    if (count) count->posting();
    const bool posted = post_app_command(app, std::move(command));
    if (count && !posted) count->handled();
    return posted;
}

}  // namespace qv::shell
