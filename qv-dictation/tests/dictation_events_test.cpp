// The phases' debug texts with their fields in order, and events equal only with the same
// kind and fields.

#include "qv-dictation/dictation_events.h"

#include <gtest/gtest.h>

namespace qv::dictation {
namespace {

TEST(DictationPhaseDebug, EachFormWithItsFieldsInOrder) {
    struct Case {
        DictationPhase phase;
        const char* text;
    };
    // Quotes inside a text are escaped, an absent notice prints as None, and a present device is
    // wrapped in Some(...). The "·" is printed as it is, not as an escape.
    const Case cases[] = {
        {phase::Idle{}, "Idle"},
        {phase::Recording{1700000000123}, "Recording { started_ms: 1700000000123 }"},
        {phase::Busy{}, "Busy"},
        {phase::Done{"say \"hi\"", "pasted", 3, std::nullopt, "CPU · x"},
         "Done { text: \"say \\\"hi\\\"\", delivered: \"pasted\", seconds: 3, notice: None, device: "
         "Some(\"CPU · x\") }"},
        {phase::Error{"not idle"}, "Error { message: \"not idle\" }"},
    };
    // debug_text is compared whole, so a changed field name, order or space fails the row.
    for (const Case& c : cases)
        EXPECT_EQ(debug_text(c.phase), c.text);
}

TEST(DictationEvents, EqualOnlyWithTheSameFormAndFields) {
    // The two events are built separately, so they are equal by value, down to the phase held
    // inside State.
    EXPECT_EQ(DictationEvent(event::State{phase::Busy{}}), DictationEvent(event::State{phase::Busy{}}));
    EXPECT_NE(DictationEvent(event::State{phase::Busy{}}), DictationEvent(event::State{phase::Idle{}}));
    EXPECT_NE(DictationEvent(event::Progress{10}), DictationEvent(event::Progress{11}));
    // Both carry the number 2; only the kind tells them apart.
    EXPECT_NE(DictationEvent(event::StoppedAtLimit{2}), DictationEvent(event::Progress{2}));
}

}  // namespace
}  // namespace qv::dictation
