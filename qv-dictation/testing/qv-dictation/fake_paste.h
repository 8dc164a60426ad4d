#pragma once
// Stand-ins for the clipboard and the paste keys, for tests: a clipboard in memory and a
// paste back-end that records each paste (and what the clipboard held at that moment).

#include "qv-dictation/deliver.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::dictation {

class MemoryClipboard final : public ClipboardAccess {
  public:
    explicit MemoryClipboard(std::optional<std::string> text = std::nullopt) : text_(std::move(text)) {}

    std::optional<std::string> get_text() override;
    base::Status set_text(const std::string& text) override;

    // What it holds now; none for no text (empty, or an image or files).
    std::optional<std::string> text() const;
    // As the user copying: not counted among the writes.
    void user_copies(std::optional<std::string> text);
    // Every later write fails with this message.
    void fail_writes(std::string message);
    std::vector<std::string> writes() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::optional<std::string> write_failure_;
    std::vector<std::string> writes_;
};

class RecordingPasteBackend final : public PasteBackend {
  public:
    struct Paste {
        bool with_shift = false;
        std::optional<std::string> clipboard;  // what the watched clipboard held
    };

    explicit RecordingPasteBackend(std::string name = "recording",
                                   std::shared_ptr<ClipboardAccess> watched = nullptr)
        : name_(std::move(name)), watched_(std::move(watched)) {}

    std::string name() override { return name_; }
    base::Status paste(bool with_shift) override;

    // Every later paste fails with this message.
    void fail_with(std::string message);
    std::vector<Paste> pastes() const;

  private:
    std::string name_;
    std::shared_ptr<ClipboardAccess> watched_;
    mutable std::mutex mutex_;
    std::optional<std::string> failure_;
    std::vector<Paste> pastes_;
};

}  // namespace qv::dictation
