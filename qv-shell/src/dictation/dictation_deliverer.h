#pragma once
// The app's text deliverer and sound cues for the dictation service. The deliverer keeps
// one paste set-up, for the paste method the last delivery asked for, and pastes each
// text through the clipboard with it.

#include "qv-base/poison_mutex.h"
#include "qv-dictation/deliver.h"
#include "qv-dictation/dictation_tables.h"

#include <functional>
#include <memory>
#include <optional>

namespace qv::shell {

// Builds the paste set-up of a paste method; tests give a memory clipboard and recording
// back-ends through it.
using PasteSetupFactory = std::function<dictation::PasteSetup(config::PasteMethod)>;

class ClipboardDeliverer final : public dictation::TextDeliverer {
  public:
    // dictation::new_paste_setup when empty.
    explicit ClipboardDeliverer(PasteSetupFactory make_setup = {});

    // "delivery lock poisoned" when a set-up was being built when it failed; otherwise
    // what the clipboard paste answers.
    base::Result<dictation::Delivered> deliver(const std::string& text,
                                               const dictation::DeliverOptions& options) override;

  private:
    struct Cache {
        std::optional<config::PasteMethod> method;
        // Shared: a delivery under way keeps its set-up when the next one replaces it.
        std::shared_ptr<const dictation::PasteSetup> setup;
    };

    PasteSetupFactory make_setup_;
    // Held only to look up or build the set-up, never during a paste: two deliveries
    // paste at the same time.
    base::PoisonMutex<Cache> cache_;
};

// The app plays no sounds at the start and the stop of a recording.
class SilentSoundCues final : public dictation::SoundCues {
  public:
    void start_cue() override {}
    void stop_cue() override {}
};

}  // namespace qv::shell
