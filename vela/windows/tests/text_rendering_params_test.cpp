// Tests of the text shaders' gamma ratios.

#include "vela/windows/text_rendering_params.h"

#include <gtest/gtest.h>

using namespace vela;

TEST(GammaRatios, GammaOneNeedsNoCorrection) {
    EXPECT_EQ(gamma_ratios(1.0f), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(gamma_ratios(0.5f), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(GammaRatios, RowsOfTheTableWithTheirNormalisation) {
    // The system's usual gamma, 1.8, and the last row; gammas past 2.2 take the last row.
    auto g18 = gamma_ratios(1.8f);
    EXPECT_NEAR(g18[0], 0.1469f * 65536.0f / 65025.0f, 1e-6);
    EXPECT_NEAR(g18[1], -0.8911f * 256.0f / 255.0f, 1e-6);
    EXPECT_NEAR(g18[2], 1.4644f * 65536.0f / 65025.0f, 1e-6);
    EXPECT_NEAR(g18[3], -0.3234f * 256.0f / 255.0f, 1e-6);
    EXPECT_EQ(gamma_ratios(2.2f), gamma_ratios(3.0f));
    EXPECT_NEAR(gamma_ratios(2.2f)[1], -1.3864f * 256.0f / 255.0f, 1e-6);
    EXPECT_EQ(gamma_ratios(1.84f), g18);
}
