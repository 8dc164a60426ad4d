// Tests of the accent state and backdrop each background appearance applies.

#include "vela/windows/background_rules.h"

#include <gtest/gtest.h>

using namespace vela;

// An appearance is expressed either through an accent state or through a backdrop type.
TEST(BackgroundTreatment, AccentsForTheFirstThreeBackdropsForTheOthers) {
    using A = WindowBackgroundAppearance;
    struct Case {
        A appearance;
        BackgroundTreatment treatment;
    };
    // Each row names one member and leaves the rest at their defaults. The appearance is printed
    // as a number so that a failure shows which row broke.
    for (const auto& c : std::vector<Case>{{A::opaque, {.accent_state = 0}},
                                           {A::transparent, {.accent_state = 2}},
                                           {A::blurred, {.accent_state = 4}},
                                           {A::system_backdrop, {.backdrop_type = 2}},
                                           {A::tabbed_backdrop, {.backdrop_type = 4}}})
        EXPECT_EQ(background_treatment(c.appearance), c.treatment) << int(c.appearance);
}
