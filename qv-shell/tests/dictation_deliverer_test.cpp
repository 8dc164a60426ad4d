// The clipboard deliverer over a memory clipboard and recording paste back-ends: one
// setup per paste method until another is asked for, a delivery under way keeping its
// setup when the cache is replaced, a setup that throws poisoning the lock, and the
// app's own setup on Linux.

#include "dictation/dictation_deliverer.h"
#include "qv-dictation/fake_paste.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <stdexcept>

using namespace qv::dictation;
using qv::config::PasteMethod;
using qv::shell::ClipboardDeliverer;

namespace {

// A paste that waits in the back-end until the test lets it go.
class HeldPaste final : public PasteBackend {
  public:
    std::string name() override { return "held"; }
    qv::base::Status paste(bool) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return {};
    }
    void wait_until_pasting() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// Set-ups over one memory clipboard, with a recording back-end each, counted per build.
struct SetupMaker {
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::vector<PasteMethod> built;
    std::vector<std::shared_ptr<RecordingPasteBackend>> backends;
    std::shared_ptr<PasteBackend> next_backend;  // used once instead of a recording one
    bool throw_next = false;

    qv::shell::PasteSetupFactory factory() {
        return [this](PasteMethod method) {
            if (std::exchange(throw_next, false)) throw std::runtime_error("the set-up failed");
            built.push_back(method);
            PasteSetup setup;
            setup.paste_delay = std::chrono::nanoseconds(0);
            setup.clipboard = clipboard;
            if (next_backend) {
                setup.methods.push_back(std::exchange(next_backend, nullptr));
            } else if (method != PasteMethod::clipboard) {
                backends.push_back(std::make_shared<RecordingPasteBackend>());
                setup.methods.push_back(backends.back());
            }
            return setup;
        };
    }
};

DeliverOptions with_method(PasteMethod method) {
    DeliverOptions options;
    options.paste_method = method;
    return options;
}

}  // namespace

TEST(ClipboardDeliverer, OneSetUpPerPasteMethodUntilAnotherIsAskedFor) {
    SetupMaker maker;
    ClipboardDeliverer deliverer(maker.factory());
    EXPECT_EQ(deliverer.deliver("one", with_method(PasteMethod::auto_)), Delivered::Pasted);
    EXPECT_EQ(deliverer.deliver("two", with_method(PasteMethod::auto_)), Delivered::Pasted);
    EXPECT_EQ(maker.built, (std::vector<PasteMethod>{PasteMethod::auto_}));
    ASSERT_EQ(maker.backends.size(), 1u);
    EXPECT_EQ(maker.backends[0]->pastes().size(), 2u);

    EXPECT_EQ(deliverer.deliver("three", with_method(PasteMethod::clipboard)), Delivered::Copied);
    EXPECT_EQ(deliverer.deliver("four", with_method(PasteMethod::auto_)), Delivered::Pasted);
    EXPECT_EQ(maker.built,
              (std::vector<PasteMethod>{PasteMethod::auto_, PasteMethod::clipboard, PasteMethod::auto_}));
    ASSERT_EQ(maker.backends.size(), 2u);
    EXPECT_EQ(maker.backends[1]->pastes().size(), 1u);
    EXPECT_EQ(maker.clipboard->writes(), (std::vector<std::string>{"one", "two", "three", "four"}));

    maker.clipboard->fail_writes("clipboard: busy");
    auto failed = deliverer.deliver("five", with_method(PasteMethod::auto_));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "clipboard: busy");
}

TEST(ClipboardDeliverer, ADeliveryUnderWayKeepsItsSetUpWhenTheCacheIsReplaced) {
    SetupMaker maker;
    auto held = std::make_shared<HeldPaste>();
    std::weak_ptr<HeldPaste> watched = held;
    maker.next_backend = std::move(held);
    ClipboardDeliverer deliverer(maker.factory());

    auto first = std::async(std::launch::async,
                            [&] { return deliverer.deliver("first", with_method(PasteMethod::auto_)); });
    watched.lock()->wait_until_pasting();
    // The lock is not held during the paste: another delivery goes through meanwhile.
    EXPECT_EQ(deliverer.deliver("second", with_method(PasteMethod::clipboard)), Delivered::Copied);
    auto still_there = watched.lock();
    ASSERT_NE(still_there, nullptr);
    still_there->release();
    still_there.reset();
    EXPECT_EQ(first.get(), Delivered::Pasted);
    EXPECT_TRUE(watched.expired());
}

TEST(ClipboardDeliverer, ASetUpThatFailedWhileBeingBuiltPoisonsTheLock) {
    SetupMaker maker;
    ClipboardDeliverer deliverer(maker.factory());
    maker.throw_next = true;
    EXPECT_THROW((void)deliverer.deliver("one", with_method(PasteMethod::auto_)), std::runtime_error);
    for (PasteMethod method : {PasteMethod::auto_, PasteMethod::clipboard}) {
        auto delivered = deliverer.deliver("two", with_method(method));
        ASSERT_FALSE(delivered);
        EXPECT_EQ(delivered.error().message, "delivery lock poisoned");
    }
    EXPECT_TRUE(maker.clipboard->writes().empty());
}

// On Linux the app's own set-up reaches a clipboard that says it is not there. (The
// Windows clipboard is tested by qv-dictation's tests under Wine, so that only one test
// program writes the clipboard that the test programs share.)
#ifndef _WIN32
TEST(ClipboardDeliverer, TheAppsOwnSetUpByDefault) {
    ClipboardDeliverer deliverer;
    auto delivered = deliverer.deliver("Hello world.", with_method(PasteMethod::clipboard));
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().message, "clipboard: not available on Linux");
}
#endif
