// Linux: this build has no clipboard and sends no keys to other programs.

#include "qv-dictation/deliver.h"

namespace qv::dictation {

namespace {

class NoClipboard final : public ClipboardAccess {
  public:
    std::optional<std::string> get_text() override { return std::nullopt; }
    base::Status set_text(const std::string&) override {
        return base::fail("clipboard: not available on Linux");
    }
};

}  // namespace

std::shared_ptr<ClipboardAccess> new_clipboard_access() {
    return std::make_shared<NoClipboard>();
}

std::string describe_paste_method() {
    return "pasting into other programs is not available on Linux";
}

}  // namespace qv::dictation
