// The panic hook's description of the exception being handled: none, a standard
// exception with its text, and a type of our own.

#include "app/panic_hook.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using qv::shell::describe_uncaught_exception;

namespace {

struct Custom {};

}  // namespace

TEST(PanicText, NamesTheExceptionAndItsText) {
    EXPECT_EQ(describe_uncaught_exception(), "terminate called without an exception");
    try {
        throw std::runtime_error("the settings vanished");
    } catch (...) {
        EXPECT_EQ(describe_uncaught_exception(),
                  "uncaught exception std::runtime_error: the settings vanished");
    }
    try {
        throw Custom{};
    } catch (...) {
        EXPECT_EQ(describe_uncaught_exception(), "uncaught exception (anonymous namespace)::Custom");
    }
}
