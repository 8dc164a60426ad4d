// The text shaders' gamma correction and contrast from the system's text parameters.

#include "vela/windows/text_rendering_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vela {

std::array<float, 4> gamma_ratios(float gamma) {
    // Microsoft's published table of gamma-correction ratios for text blended into
    // targets that are not gamma-correct (MIT licence), one row per display gamma from
    // 1.0 to 2.2, with the table's two normalisations applied below.
    static constexpr float table[13][4] = {
        {0.0000f, 0.0000f, 0.0000f, 0.0000f},    // 1.0
        {0.0166f, -0.0807f, 0.2227f, -0.0751f},  // 1.1
        {0.0350f, -0.1760f, 0.4325f, -0.1370f},  // 1.2
        {0.0543f, -0.2821f, 0.6302f, -0.1876f},  // 1.3
        {0.0739f, -0.3963f, 0.8167f, -0.2287f},  // 1.4
        {0.0933f, -0.5161f, 0.9926f, -0.2616f},  // 1.5
        {0.1121f, -0.6395f, 1.1588f, -0.2877f},  // 1.6
        {0.1300f, -0.7649f, 1.3159f, -0.3080f},  // 1.7
        {0.1469f, -0.8911f, 1.4644f, -0.3234f},  // 1.8
        {0.1627f, -1.0170f, 1.6051f, -0.3347f},  // 1.9
        {0.1773f, -1.1420f, 1.7385f, -0.3426f},  // 2.0
        {0.1908f, -1.2652f, 1.8650f, -0.3476f},  // 2.1
        {0.2031f, -1.3864f, 1.9851f, -0.3501f},  // 2.2
    };
    constexpr float norm13 = static_cast<float>(65536.0 / (255.0 * 255.0) * 4.0);
    constexpr float norm24 = static_cast<float>(256.0 / 255.0 * 4.0);
    if (!(gamma >= 1.0f)) gamma = 1.0f;  // also a NaN
    gamma = std::min(gamma, 2.2f);
    auto index = static_cast<std::size_t>(std::lround((gamma - 1.0f) / 0.1f));
    const float* row = table[index];
    return {norm13 * row[0] / 4.0f, norm24 * row[1] / 4.0f, norm13 * row[2] / 4.0f, norm24 * row[3] / 4.0f};
}

}  // namespace vela
