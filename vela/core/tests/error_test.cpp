// Tests of errors: their printed chain, results with context, and equality.

#include "vela/error.h"

#include <gtest/gtest.h>

#include <string>

using namespace vela;

TEST(Error, PrintsTheChainFromContextToRootCause) {
    Error removed("device removed");
    EXPECT_EQ(removed.to_string(), "device removed");
    EXPECT_EQ(removed.cause(), std::nullopt);

    // Wrapping a named error leaves it usable, which the last check of this test relies on.
    Error renderer = removed.context("Creating DirectX renderer");
    EXPECT_EQ(renderer.to_string(), "Creating DirectX renderer: device removed");
    EXPECT_EQ(renderer.message(), "Creating DirectX renderer");
    // This is an assertion because the next line reads the cause, which must exist.
    ASSERT_TRUE(renderer.cause());
    EXPECT_EQ(renderer.cause()->to_string(), "device removed");

    // The move gives renderer away, so only the new error is examined from here on.
    Error window = std::move(renderer).context("cannot open the window");
    EXPECT_EQ(window.to_string(), "cannot open the window: Creating DirectX renderer: device removed");
    EXPECT_EQ(window.root_cause(), "device removed");
    // The cause is one link down and prints the rest of the chain, while the root cause is only
    // the innermost message.
    EXPECT_EQ(window.cause()->to_string(), "Creating DirectX renderer: device removed");
    EXPECT_EQ(removed.to_string(), "device removed") << "wrapping a copy leaves the original alone";
}

TEST(Error, ResultsCarryContextOnlyOnFailure) {
    Result<int> ok = 3;
    // A success passes through with its value, and the context text is not used.
    EXPECT_EQ(with_context(ok, "reading").value(), 3);

    Result<int> failed = fail("not found");
    auto wrapped = with_context(failed, "cannot read a.txt");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().to_string(), "cannot read a.txt: not found");

    Result<void> refused = fail(Error("popups are not supported on this platform"));
    EXPECT_EQ(refused.error(), popups_not_supported());
}

TEST(Error, EqualityComparesTheWholeChain) {
    EXPECT_EQ(Error("a", Error("b")), Error("a", Error("b")));
    EXPECT_NE(Error("a", Error("b")), Error("a", Error("c")));
    EXPECT_NE(Error("a", Error("b")), Error("a"));
    // The longer chain stands on each side once, so a comparison that stopped at the end of its
    // left chain would fail here.
    EXPECT_NE(Error("a"), Error("a", Error("b")));
}
