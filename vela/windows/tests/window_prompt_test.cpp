/*
 * Checks how prompt_for_window refuses when it cannot show a dialog: the caller gets an already
 * canceled answer, one error is logged, and the owner stays unchanged.
 */
#include "vela/windows/window_prompt.h"

#include "vela/core/fake_dispatcher.h"
#include "vela/core/log_capture.h"

#include <gtest/gtest.h>

using namespace vela;

TEST(WindowPrompt, WithoutDialogsThePromptIsLoggedAndItsAnswerChannelCanceled) {
    ScopedLogCapture capture;
    auto dispatcher = std::make_shared<FakeDispatcher>();
    ForegroundExecutor executor(dispatcher);
    auto owner = std::make_shared<DialogOwner>(nullptr);
    const PromptButton answers[] = {{PromptButton::Kind::confirm, "OK"}};
    auto answer = prompt_for_window(owner, executor, PromptLevel::info, "Save?", std::nullopt, answers);
    EXPECT_TRUE(answer.is_canceled());
    auto records = capture.take();
    // This has to be an ASSERT, because the checks below index records[0], which does not exist if
    // nothing was logged.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].message, "prompts are not available in this build yet");
    EXPECT_FALSE(owner->closed->load());
    EXPECT_FALSE(owner->dialog_lock.is_locked());
}
