// The clipboard in memory, which records each write and can be told to fail them, and the
// paste back-end that records each paste with what the watched clipboard held at that moment.

#include "qv-dictation/fake_paste.h"

namespace qv::dictation {

std::optional<std::string> MemoryClipboard::get_text() {
    std::lock_guard lock(mutex_);
    return text_;
}

base::Status MemoryClipboard::set_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (write_failure_) return base::fail(*write_failure_);
    text_ = text;
    writes_.push_back(text);
    return {};
}

std::optional<std::string> MemoryClipboard::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void MemoryClipboard::user_copies(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

void MemoryClipboard::fail_writes(std::string message) {
    std::lock_guard lock(mutex_);
    write_failure_ = std::move(message);
}

std::vector<std::string> MemoryClipboard::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

base::Status RecordingPasteBackend::paste(bool with_shift) {
    std::optional<std::string> clipboard = watched_ ? watched_->get_text() : std::nullopt;
    std::lock_guard lock(mutex_);
    pastes_.push_back({with_shift, std::move(clipboard)});
    if (failure_) return base::fail(*failure_);
    return {};
}

void RecordingPasteBackend::fail_with(std::string message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

std::vector<RecordingPasteBackend::Paste> RecordingPasteBackend::pastes() const {
    std::lock_guard lock(mutex_);
    return pastes_;
}

}  // namespace qv::dictation
