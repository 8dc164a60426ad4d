// Delivery through the clipboard: the old text read and the new one written under one
// process-wide lock that numbers each write, the paste back-ends tried in order, and a
// restore thread that puts the old text back only if no later delivery wrote the clipboard
// and the pasted text is still there.

#include "qv-dictation/deliver.h"

#include "qv-base/log.h"
#include "qv-os/thread.h"

#include <cstdint>
#include <mutex>
#include <thread>

namespace qv::dictation {

namespace {

constexpr const char* deliver_log_target = "qv_dictation::deliver";

// There is one clipboard, whatever set-up writes it. Each delivery's write is numbered,
// and a restore undoes only the last one: a later delivery of the same text (pasted
// again, or left on the clipboard for the user) is never replaced by an older text. The
// reads, the write and the number go together under this lock, so that a restore cannot
// land between a delivery's write and its paste keys.
struct ClipboardWrites {
    std::mutex mutex;
    std::uint64_t last = 0;
};

ClipboardWrites& clipboard_writes() {
    static ClipboardWrites writes;
    return writes;
}

}  // namespace

PasteSetup new_paste_setup(config::PasteMethod method) {
    PasteSetup setup;
    // Auto, portal and xtest all paste through SendInput here.
    if (method != config::PasteMethod::clipboard) setup.methods.push_back(std::make_shared<SendInputPaste>());
    setup.clipboard = new_clipboard_access();
    return setup;
}

base::Result<Delivered> paste_via_clipboard(const PasteSetup& setup, const std::string& text,
                                            const DeliverOptions& options) {
    std::optional<std::string> old_text;
    std::uint64_t write = 0;
    {
        ClipboardWrites& writes = clipboard_writes();
        std::lock_guard lock(writes.mutex);
        old_text = setup.clipboard->get_text();
        if (auto written = setup.clipboard->set_text(text); !written) return std::unexpected(written.error());
        write = ++writes.last;
    }
    if (!options.auto_paste || setup.methods.empty()) return Delivered::Copied;

    std::this_thread::sleep_for(setup.paste_delay);
    const bool with_shift = options.paste_combo == config::PasteCombo::ctrl_shift_v;
    bool pasted = false;
    for (const auto& backend : setup.methods) {
        auto sent = backend->paste(with_shift);
        if (sent) {
            pasted = true;
            break;
        }
        QV_LOG_WARN(deliver_log_target, "paste through {} failed: {}", backend->name(), sent.error().message);
    }
    // The text stays on the clipboard for the user to paste by hand.
    if (!pasted) return Delivered::Copied;

    if (options.restore_clipboard && old_text) {
        ClipboardRestore restore{text, std::move(*old_text), setup.restore_after, setup.clipboard, write};
        auto body = [restore = std::move(restore)] { restore_clipboard(restore); };
        auto thread = setup.spawn ? setup.spawn("clipboard-restore", std::move(body))
                                  : os::start_thread("clipboard-restore", std::move(body));
        // A restore that cannot start leaves the dictated text where it is.
        if (thread) thread->detach();
    }
    return Delivered::Pasted;
}

void restore_clipboard(const ClipboardRestore& restore) {
    std::this_thread::sleep_for(restore.wait);
    ClipboardWrites& writes = clipboard_writes();
    std::lock_guard lock(writes.mutex);
    if (writes.last != restore.write) return;
    std::optional<std::string> now = restore.clipboard->get_text();
    // Anything else there is the user's own copy.
    if (now && *now == restore.pasted) (void)restore.clipboard->set_text(restore.old_text);
}

}  // namespace qv::dictation
