#include "alpha_correction.hlsl"

// Rasterises one layer of a colour glyph: the layer's coverage (one channel) in the run's
// colour, corrected for contrast and gamma, written premultiplied over the whole target.

cbuffer GlyphLayerTextureParams : register(b0) {
    int2 bounds_origin;
    int2 bounds_size;
    float4 run_color;
    float4 gamma_ratios;
    float grayscale_enhanced_contrast;
    float3 layer_pad;
};

Texture2D<float> layer_texture : register(t0);
SamplerState layer_sampler : register(s0);

struct RasterVertexOutput {
    float4 position : SV_Position;
    float2 texcoord : TEXCOORD0;
};

RasterVertexOutput emoji_rasterization_vertex(uint vertex_id : SV_VertexID) {
    RasterVertexOutput output;
    output.texcoord = float2((vertex_id << 1) & 2, vertex_id & 2);
    output.position = float4(output.texcoord * 2.0f - 1.0f, 0.0f, 1.0f);
    output.position.y = -output.position.y;
    return output;
}

float4 emoji_rasterization_fragment(RasterVertexOutput input) : SV_Target {
    float coverage = layer_texture.Sample(layer_sampler, input.texcoord).r;
    float alpha = apply_contrast_and_gamma_correction(coverage, run_color.rgb, grayscale_enhanced_contrast,
                                                      gamma_ratios);
    alpha *= run_color.a;
    return float4(run_color.rgb * alpha, alpha);
}
