#pragma once
// The tables of operations the dictation service is given besides its audio source and
// speech engine: the shell's hooks, the sound cues and the text deliverer. Every
// operation may be called from any of the service's threads.

#include "qv-base/result.h"
#include "qv-config/settings.h"
#include "qv-dictation/dictation_events.h"

#include <optional>
#include <string>

namespace qv::dictation {

// The shell's operations.
class DictationHooks {
  public:
    virtual ~DictationHooks() = default;
    // Hands the event to the shell; never blocks.
    virtual void notify(DictationEvent event) = 0;
    // The label of the terminal that took the text, none when none did.
    virtual std::optional<std::string> type_into_terminal(const std::string& text, bool enter) = 0;
    virtual void show_overlay() = 0;
    // A description of the window in front.
    virtual std::optional<std::string> capture_screen_context() = 0;
    // The confirmation line when a waiting agent question took the text as its answer.
    virtual std::optional<std::string> answer_approval(const std::string& text) = 0;
};

class SoundCues {
  public:
    virtual ~SoundCues() = default;
    virtual void start_cue() = 0;
    virtual void stop_cue() = 0;
};

// How a text is handed to the window that had the focus.
struct DeliverOptions {
    bool auto_paste = true;
    bool restore_clipboard = true;
    config::PasteCombo paste_combo = config::PasteCombo::ctrl_v;
    config::PasteMethod paste_method = config::PasteMethod::auto_;
    friend bool operator==(const DeliverOptions&, const DeliverOptions&) = default;
};

// Pasted into the window, or only left on the clipboard.
enum class Delivered : std::uint8_t { Pasted, Copied };

class TextDeliverer {
  public:
    virtual ~TextDeliverer() = default;
    virtual qv::base::Result<Delivered> deliver(const std::string& text, const DeliverOptions& options) = 0;
};

}  // namespace qv::dictation
