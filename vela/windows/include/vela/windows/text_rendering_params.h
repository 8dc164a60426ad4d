#pragma once
// The system's text parameters that the text shaders correct glyph coverage with.

#include <array>

namespace vela {

struct TextRenderingParams {
    std::array<float, 4> gamma_ratios{};
    float grayscale_enhanced_contrast = 0;
    float subpixel_enhanced_contrast = 0;
    bool is_bgr = false;
};

// The four ratios of the text shaders' gamma correction for a display gamma (clamped to
// 1.0 to 2.2, in steps of 0.1). Gamma 1.0 needs no correction: four zeros.
std::array<float, 4> gamma_ratios(float gamma);

#ifdef _WIN32
// The process's parameters, read from DirectWrite on first use; the program stops when
// DirectWrite cannot give them.
const TextRenderingParams& text_rendering_params();
#endif

}  // namespace vela
