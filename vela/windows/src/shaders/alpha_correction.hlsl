// Contrast and gamma correction of text coverage, shared by the sprite shaders and the
// colour-glyph layer shader. Written so that it also compiles as C++ (with the test's
// vector shim): no swizzles, no intrinsics beyond dot and saturate.

float color_brightness(float3 color) {
    return dot(color, float3(0.30f, 0.59f, 0.11f));
}

// The contrast to apply: full up to a brightness of 0.5, none from 0.75.
float light_on_dark_contrast(float enhanced_contrast, float3 color) {
    return enhanced_contrast * saturate(4.0f * (0.75f - color_brightness(color)));
}

float enhance_contrast(float alpha, float k) {
    return alpha * (k + 1.0f) / (alpha * k + 1.0f);
}

float apply_alpha_correction(float a, float brightness, float4 g) {
    float correction = (g.x * brightness + g.y) * a + (g.z * brightness + g.w);
    return a + a * (1.0f - a) * correction;
}

// One coverage value for a whole colour.
float apply_contrast_and_gamma_correction(float coverage, float3 color, float enhanced_contrast_factor,
                                          float4 gamma_ratios) {
    float k = light_on_dark_contrast(enhanced_contrast_factor, color);
    float contrasted = enhance_contrast(coverage, k);
    return apply_alpha_correction(contrasted, color_brightness(color), gamma_ratios);
}

// Subpixel coverage: each channel corrected against that channel of the colour.
float3 apply_contrast_and_gamma_correction3(float3 coverage, float3 color, float enhanced_contrast_factor,
                                            float4 gamma_ratios) {
    float k = light_on_dark_contrast(enhanced_contrast_factor, color);
    return float3(apply_alpha_correction(enhance_contrast(coverage.x, k), color.x, gamma_ratios),
                  apply_alpha_correction(enhance_contrast(coverage.y, k), color.y, gamma_ratios),
                  apply_alpha_correction(enhance_contrast(coverage.z, k), color.z, gamma_ratios));
}
