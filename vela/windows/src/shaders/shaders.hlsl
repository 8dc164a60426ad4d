#include "alpha_correction.hlsl"

// The renderer's eight pipelines. The first section holds the pure functions of the
// shaders (colours, distances, coverage); it also compiles as C++ with the tests' vector
// shim, which checks the formulas on the CPU, so it uses no swizzles, no semantics and no
// resources. Everything that touches the GPU's state follows after it.

static const float PI = 3.141592653f;

// ---- Pure functions --------------------------------------------------------------------

float4 hsla_to_rgba(float4 hsla) {
    float h = hsla.x * 6.0f;
    float s = hsla.y;
    float l = hsla.z;
    float c = (1.0f - abs(2.0f * l - 1.0f)) * s;
    float x = c * (1.0f - abs(fmod(h, 2.0f) - 1.0f));
    float m = l - c / 2.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    if (h >= 0.0f && h < 1.0f) {
        r = c;
        g = x;
    } else if (h >= 1.0f && h < 2.0f) {
        r = x;
        g = c;
    } else if (h >= 2.0f && h < 3.0f) {
        g = c;
        b = x;
    } else if (h >= 3.0f && h < 4.0f) {
        g = x;
        b = c;
    } else if (h >= 4.0f && h < 5.0f) {
        r = x;
        b = c;
    } else {
        r = c;
        b = x;
    }
    return float4(r + m, g + m, b + m, hsla.w);
}

float cube_root(float v) {
    return sign(v) * pow(abs(v), 1.0f / 3.0f);
}

// Linear-light sRGB (after the 2.2 power) to Oklab, alpha kept.
float4 srgb_to_oklab(float4 c) {
    float r = pow(c.x, 2.2f);
    float g = pow(c.y, 2.2f);
    float b = pow(c.z, 2.2f);
    float l = cube_root(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = cube_root(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = cube_root(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return float4(0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
                  1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
                  0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s, c.w);
}

float4 oklab_to_srgb(float4 c) {
    float l = c.x + 0.3963377774f * c.y + 0.2158037573f * c.z;
    float m = c.x - 0.1055613458f * c.y - 0.0638541728f * c.z;
    float s = c.x - 0.0894841775f * c.y - 1.2914855480f * c.z;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
    float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
    float b = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
    return float4(pow(max(r, 0.0f), 1.0f / 2.2f), pow(max(g, 0.0f), 1.0f / 2.2f), pow(max(b, 0.0f), 1.0f / 2.2f),
                  c.w);
}

// A gradient stop's colour as the vertex stage prepares it.
float4 prepare_stop_color(float4 hsla, uint color_space) {
    float4 rgba = hsla_to_rgba(hsla);
    if (color_space == 1) return srgb_to_oklab(rgba);
    return rgba;
}

// The corner radius of the quadrant of d (the point from the centre); radii are
// (top left, top right, bottom right, bottom left).
float pick_corner_radius(float2 d, float4 radii) {
    if (d.x < 0.0f) {
        if (d.y < 0.0f) return radii.x;
        return radii.w;
    }
    if (d.y < 0.0f) return radii.y;
    return radii.z;
}

// Signed distance from q, the point relative to the corner's circle centre, negative
// inside.
float quad_sdf_impl(float2 q, float r) {
    if (r == 0.0f) return max(q.x, q.y);
    return length(max(q, float2(0.0f, 0.0f))) + min(0.0f, max(q.x, q.y)) - r;
}

float rounded_rect_distance(float2 p, float2 origin, float2 size, float4 radii) {
    float2 half_size = size / 2.0f;
    float2 d = p - (origin + half_size);
    float r = pick_corner_radius(d, radii);
    float2 q = abs(d) - half_size + float2(r, r);
    return quad_sdf_impl(q, r);
}

float4 gradient_color(float2 p, float2 origin, float2 size, float angle, float4 color0, float percentage0,
                      float4 color1, float percentage1, uint color_space) {
    float2 half_size = size / 2.0f;
    float radians = (fmod(angle, 360.0f) - 90.0f) * PI / 180.0f;
    float2 direction = float2(cos(radians), sin(radians));
    if (size.x > size.y) {
        direction.y = direction.y * size.y / size.x;
    } else {
        direction.x = direction.x * size.x / size.y;
    }
    float t = dot(p - (origin + half_size), direction) / length(direction);
    if (abs(direction.x) > abs(direction.y)) {
        t = (t + half_size.x) / size.x;
    } else {
        t = (t + half_size.y) / size.y;
    }
    t = saturate((t - percentage0) / (percentage1 - percentage0));
    float4 color = lerp(color0, color1, t);
    if (color_space == 1) color = oklab_to_srgb(color);
    float2 seed = p * 0.6180339887f;
    float r1 = frac(sin(dot(seed, float2(12.9898f, 78.233f))) * 43758.5453f);
    float r2 = frac(sin(dot(seed, float2(39.3460f, 11.135f))) * 24634.6345f);
    float n = r1 + r2 - 1.0f;
    return color + float4(n * 2.0f / 255.0f, n * 2.0f / 255.0f, n * 2.0f / 255.0f, n * 3.0f / 255.0f);
}

// A background at p: tag 0 solid, 1 linear gradient, 2 slash pattern, 3 checkerboard.
// `solid` is the converted solid colour, `color0` and `color1` the prepared stops.
float4 background_color(float2 p, float2 origin, float2 size, uint tag, uint color_space, float4 solid,
                        float angle_or_height, float4 color0, float percentage0, float4 color1,
                        float percentage1) {
    if (tag == 1) {
        return gradient_color(p, origin, size, angle_or_height, color0, percentage0, color1, percentage1,
                              color_space);
    }
    float4 color = solid;
    if (tag == 2) {
        float stripe = (angle_or_height / 65535.0f) / 255.0f;
        float gap = fmod(angle_or_height, 65535.0f) / 255.0f;
        float height = stripe + gap;
        float period = height * sin(PI / 4.0f);
        float2 r = p - origin;
        float along = r.x * cos(PI / 4.0f) + r.y * sin(PI / 4.0f);
        float k = fmod(along, period);
        float distance = min(k, period - k) - period * (stripe / height) / 2.0f;
        color.w = color.w * saturate(0.5f - distance);
    } else if (tag == 3) {
        float2 r = p - origin;
        float c = fmod(floor(r.x / angle_or_height) + floor(r.y / angle_or_height), 2.0f);
        color.w = color.w * saturate(c);
    }
    return color;
}

// `above` over `below`, straight alpha.
float4 blend_over(float4 above, float4 below) {
    float alpha = above.w + below.w * (1.0f - above.w);
    if (alpha <= 0.0f) return float4(0.0f, 0.0f, 0.0f, 0.0f);
    return float4((above.x * above.w + below.x * below.w * (1.0f - above.w)) / alpha,
                  (above.y * above.w + below.y * below.w * (1.0f - above.w)) / alpha,
                  (above.z * above.w + below.z * below.w * (1.0f - above.w)) / alpha, alpha);
}

static const float DASH_LENGTH = 2.0f / 3.0f;

float dash_velocity(float width) {
    if (width <= 0.0f) return 0.0f;
    return (1.0f / 3.0f) / width;
}

float corner_velocity(float a, float b) {
    if (a == 0.0f) return b;
    if (b == 0.0f) return a;
    return min(a, b);
}

// Coverage of one dash pattern at t (dash space) for a period, v the local velocity.
float dash_coverage(float t, float period, float v) {
    return saturate(0.5f -
                    (abs(fmod(t + period / 2.0f - DASH_LENGTH / 2.0f, period) - period / 2.0f) - DASH_LENGTH / 2.0f) /
                        v);
}

// Dashes of a quad's border: dashes twice the border width long, gaps once; widths are
// (top, right, bottom, left).
float quad_dash_alpha(float2 pt, float2 size, float2 d, float2 q, float r, float4 radii, float4 widths) {
    bool rounded = radii.x != 0.0f || radii.y != 0.0f || radii.z != 0.0f || radii.w != 0.0f;
    bool horizontal = q.x < q.y;
    float t = 0.0f;
    float v = 0.0f;
    float total = 0.0f;
    if (!rounded) {
        float width = horizontal ? max(widths.z, widths.x) : max(widths.y, widths.w);
        v = dash_velocity(width);
        t = horizontal ? pt.x * v : pt.y * v;
        total = (horizontal ? size.x * v : size.y * v) - DASH_LENGTH;
        if (total >= 1.0f) return dash_coverage(t, total / floor(total), v);
        if (total - DASH_LENGTH > 0.0f) return dash_coverage(t, DASH_LENGTH + (total - DASH_LENGTH), v);
        return 1.0f;
    }
    float v_top = dash_velocity(widths.x);
    float v_right = dash_velocity(widths.y);
    float v_bottom = dash_velocity(widths.z);
    float v_left = dash_velocity(widths.w);
    float v_tr = corner_velocity(v_top, v_right);
    float v_br = corner_velocity(v_bottom, v_right);
    float v_bl = corner_velocity(v_bottom, v_left);
    float v_tl = corner_velocity(v_top, v_left);
    float start_tr = (size.x - radii.x - radii.y) * v_top;
    float start_right = start_tr + radii.y * PI / 2.0f * v_tr;
    float start_br = start_right + (size.y - radii.y - radii.z) * v_right;
    float start_bottom = start_br + radii.z * PI / 2.0f * v_br;
    float start_bl = start_bottom + (size.x - radii.z - radii.w) * v_bottom;
    float start_left = start_bl + radii.w * PI / 2.0f * v_bl;
    float start_tl = start_left + (size.y - radii.w - radii.x) * v_left;
    total = start_tl + radii.x * PI / 2.0f * v_tl;
    if (q.x >= 0.0f && q.y >= 0.0f && r > 0.0f) {
        float arc = atan2(q.y, q.x) * r;
        if (d.x >= 0.0f && d.y < 0.0f) {
            v = v_tr;
            t = start_right - arc * v;
        } else if (d.x >= 0.0f) {
            v = v_br;
            t = start_br + arc * v;
        } else if (d.y >= 0.0f) {
            v = v_bl;
            t = start_left - arc * v;
        } else {
            v = v_tl;
            t = start_tl + arc * v;
        }
    } else if (horizontal) {
        if (d.y < 0.0f) {
            v = v_top;
            t = (pt.x - radii.x) * v;
        } else {
            v = v_bottom;
            t = start_bl - (pt.x - radii.w) * v;
        }
    } else {
        if (d.x < 0.0f) {
            v = v_left;
            t = start_tl - (pt.y - radii.x) * v;
        } else {
            v = v_right;
            t = start_right + (pt.y - radii.y) * v;
        }
    }
    if (total >= 1.0f) return dash_coverage(t, total / floor(total), v);
    return 1.0f;
}

// A quad's colour at p: its background with the border drawn over it, straight alpha.
float4 quad_color(float2 p, float2 origin, float2 size, float4 background, float4 border_color, float4 radii,
                  float4 widths, uint border_style) {
    if (radii.x == 0.0f && radii.y == 0.0f && radii.z == 0.0f && radii.w == 0.0f && widths.x == 0.0f &&
        widths.y == 0.0f && widths.z == 0.0f && widths.w == 0.0f) {
        return background;
    }
    float2 half_size = size / 2.0f;
    float2 pt = p - origin;
    float2 d = pt - half_size;
    float r = pick_corner_radius(d, radii);
    float2 border = float2(d.x < 0.0f ? widths.w : widths.y, d.y < 0.0f ? widths.x : widths.z);
    float2 reduced = float2(border.x == 0.0f ? -0.5f : border.x, border.y == 0.0f ? -0.5f : border.y);
    float2 corner_to_point = abs(d) - half_size;
    float2 q = corner_to_point + float2(r, r);
    bool near_corner = q.x >= 0.0f && q.y >= 0.0f;
    float2 s = corner_to_point + reduced;
    if (s.x < -0.5f && s.y < -0.5f && !near_corner) return background;
    float outer = quad_sdf_impl(q, r);
    float inner = 0.0f;
    if (q.x <= 0.0f || q.y <= 0.0f) {
        inner = -max(s.x, s.y);
    } else if (s.x > 0.0f || s.y > 0.0f) {
        inner = -1.0f;
    } else if (reduced.x == reduced.y) {
        inner = -(outer + reduced.x);
    } else {
        float2 e = max(float2(r, r) - reduced, float2(0.0f, 0.0f));
        inner = (length(q / e) - 1.0f) * (e.x + e.y) * -0.5f;
    }
    float4 color = background;
    if (max(inner, outer) < 0.5f) {
        float4 edge = border_color;
        if (border_style == 1) edge.w = edge.w * quad_dash_alpha(pt, size, d, q, r, radii, widths);
        // Mixed with premultiplied alpha: where a border's inner edge covers part of a pixel
        // over a transparent background, the border fades out instead of darkening towards
        // the background's black.
        float4 over = blend_over(edge, background);
        float t = saturate(0.5f - inner);
        float4 mixed = lerp(float4(background.x * background.w, background.y * background.w,
                                   background.z * background.w, background.w),
                            float4(over.x * over.w, over.y * over.w, over.z * over.w, over.w), t);
        color = float4(0.0f, 0.0f, 0.0f, 0.0f);
        if (mixed.w > 0.0f) color = float4(mixed.x / mixed.w, mixed.y / mixed.w, mixed.z / mixed.w, mixed.w);
    }
    color.w = color.w * saturate(0.5f - outer);
    return color;
}

// The rectangle a shadow draws: its element for an inner shadow, else its bounds grown
// by three blur radii on every side. (origin.x, origin.y, width, height)
float4 shadow_drawn_rect(float2 origin, float2 size, float blur_radius, uint inset, float2 element_origin,
                         float2 element_size) {
    if (inset != 0) return float4(element_origin.x, element_origin.y, element_size.x, element_size.y);
    float margin = 3.0f * blur_radius;
    return float4(origin.x - margin, origin.y - margin, size.x + 2.0f * margin, size.y + 2.0f * margin);
}

float gaussian(float x, float sigma) {
    return exp(-(x * x) / (2.0f * sigma * sigma)) / (sqrt(2.0f * PI) * sigma);
}

float erf_approx(float x) {
    float a = abs(x);
    float e = 1.0f + 0.278393f * a + 0.230389f * a * a + 0.078108f * a * a * a * a;
    float e2 = e * e;
    return sign(x) * (1.0f - 1.0f / (e2 * e2));
}

float blur_along_x(float x, float y, float sigma, float corner, float2 half_size) {
    float delta = min(half_size.y - corner - abs(y), 0.0f);
    float curved = half_size.x - corner + sqrt(max(0.0f, corner * corner - delta * delta));
    float upper = 0.5f + 0.5f * erf_approx((x + curved) * sqrt(0.5f) / sigma);
    float lower = 0.5f + 0.5f * erf_approx((x - curved) * sqrt(0.5f) / sigma);
    return upper - lower;
}

// A shadow's alpha at p.
float shadow_alpha(float2 p, float2 origin, float2 size, float4 radii, float blur_radius, uint inset,
                   float2 element_origin, float2 element_size, float4 element_radii) {
    float alpha = 0.0f;
    if (blur_radius == 0.0f) {
        alpha = saturate(0.5f - rounded_rect_distance(p, origin, size, radii));
    } else {
        float2 half_size = size / 2.0f;
        float2 d = p - (origin + half_size);
        float corner = pick_corner_radius(d, radii);
        float sigma = blur_radius;
        float low = d.y - half_size.y;
        float high = d.y + half_size.y;
        float start = clamp(-3.0f * sigma, low, high);
        float end = clamp(3.0f * sigma, low, high);
        float step = (end - start) / 4.0f;
        float y = start + step * 0.5f;
        for (int i = 0; i < 4; i++) {
            alpha += blur_along_x(d.x, d.y - y, sigma, corner, half_size) * gaussian(y, sigma) * step;
            y += step;
        }
    }
    if (inset != 0) {
        alpha = (1.0f - alpha) *
                saturate(0.5f - rounded_rect_distance(p, element_origin, element_size, element_radii));
    }
    return alpha;
}

// An underline's alpha at p: 1 for a straight line; a sine wave of wavelength H^2 / T
// and amplitude 0.8 T for a wavy one (H the bounds' height, T the thickness).
float underline_alpha(float2 p, float2 origin, float2 size, float thickness, uint wavy) {
    if (wavy == 0) return 1.0f;
    float height = size.y;
    float2 st = (p - origin) / height - float2(0.0f, 0.5f);
    float frequency = PI * 2.0f * thickness / height;
    float amplitude = thickness * 0.8f / height;
    float sine = sin(st.x * frequency) * amplitude;
    float slope = cos(st.x * frequency) * amplitude * frequency;
    float distance = height * (st.y - sine) / sqrt(1.0f + slope * slope);
    return saturate(0.5f - max(-(distance + thickness / 2.0f), distance - thickness / 2.0f));
}

// Subpixel coverage in the display's channel order.
float3 subpixel_coverage(float3 texel, uint is_bgr) {
    if (is_bgr == 1) return float3(texel.z, texel.y, texel.x);
    return texel;
}

// A polychrome sprite's colour from its texel.
float4 polychrome_color(float4 texel, uint grayscale, float opacity, float2 p, float2 origin, float2 size,
                        float4 radii) {
    float4 color = texel;
    if (grayscale != 0) {
        float luminance = dot(float3(color.x, color.y, color.z), float3(0.2126f, 0.7152f, 0.0722f));
        color = float4(luminance, luminance, luminance, color.w);
    }
    color.w = color.w * opacity * saturate(0.5f - rounded_rect_distance(p, origin, size, radii));
    return color;
}

#ifndef VELA_CPU_REFERENCE
// ---- Resources and records -------------------------------------------------------------

cbuffer GlobalParams : register(b0) {
    float4 gamma_ratios;
    float2 global_viewport_size;
    float grayscale_enhanced_contrast;
    float subpixel_enhanced_contrast;
    uint is_bgr;
    uint3 global_pad;
};

cbuffer BatchParams : register(b1) {
    uint batch_start_index;
    uint3 batch_pad;
};

Texture2D<float4> sprite_texture : register(t0);
SamplerState sprite_sampler : register(s0);

struct Bounds {
    float2 origin;
    float2 size;
};

struct Corners {
    float top_left;
    float top_right;
    float bottom_right;
    float bottom_left;
};

struct Edges {
    float top;
    float right;
    float bottom;
    float left;
};

struct Hsla {
    float h;
    float s;
    float l;
    float a;
};

struct LinearColorStop {
    Hsla color;
    float percentage;
};

struct Background {
    uint tag;
    uint color_space;
    Hsla solid;
    float gradient_angle_or_pattern_height;
    LinearColorStop colors[2];
    uint pad;
};

struct AtlasTile {
    uint texture_index;
    uint texture_kind;
    uint tile_id;
    uint padding;
    int2 tile_origin;
    int2 tile_size;
};

struct TransformationMatrix {
    float2x2 rotation_scale;
    float2 translation;
};

struct Quad {
    uint order;
    uint border_style;
    Bounds bounds;
    Bounds content_mask;
    Background background;
    Hsla border_color;
    Corners corner_radii;
    Edges border_widths;
};

struct Shadow {
    uint order;
    float blur_radius;
    Bounds bounds;
    Corners corner_radii;
    Bounds content_mask;
    Hsla color;
    Bounds element_bounds;
    Corners element_corner_radii;
    uint inset;
    uint pad;
};

struct PathVertex {
    float2 xy_position;
    float2 st_position;
    Background color;
    Bounds bounds;
};

struct PathSprite {
    Bounds bounds;
};

struct Underline {
    uint order;
    uint pad;
    Bounds bounds;
    Bounds content_mask;
    Hsla color;
    float thickness;
    uint wavy;
};

struct MonochromeSprite {
    uint order;
    uint pad;
    Bounds bounds;
    Bounds content_mask;
    Hsla color;
    AtlasTile tile;
    TransformationMatrix transformation;
};

struct PolychromeSprite {
    uint order;
    uint pad;
    uint grayscale;
    float opacity;
    Bounds bounds;
    Bounds content_mask;
    Corners corner_radii;
    AtlasTile tile;
};

StructuredBuffer<Quad> quads : register(t1);
StructuredBuffer<Shadow> shadows : register(t1);
StructuredBuffer<PathVertex> path_vertices : register(t1);
StructuredBuffer<PathSprite> path_sprites : register(t1);
StructuredBuffer<Underline> underlines : register(t1);
StructuredBuffer<MonochromeSprite> mono_sprites : register(t1);
StructuredBuffer<PolychromeSprite> poly_sprites : register(t1);

// ---- Shared vertex work ----------------------------------------------------------------
// Each pixel shader takes its vertex shader's output, clip distances included.

float2 unit_corner(uint vertex_id) {
    return float2(vertex_id & 1, 0.5f * (vertex_id & 2));
}

float4 to_device_position(float2 p) {
    return float4(p / global_viewport_size * float2(2.0f, -2.0f) + float2(-1.0f, 1.0f), 0.0f, 1.0f);
}

float4 clip_distances(float2 p, Bounds mask) {
    return float4(p.x - mask.origin.x, mask.origin.x + mask.size.x - p.x, p.y - mask.origin.y,
                  mask.origin.y + mask.size.y - p.y);
}

float4 to_float4(Hsla c) {
    return float4(c.h, c.s, c.l, c.a);
}

float4 to_radii(Corners c) {
    return float4(c.top_left, c.top_right, c.bottom_right, c.bottom_left);
}

float4 to_widths(Edges e) {
    return float4(e.top, e.right, e.bottom, e.left);
}

struct PreparedBackground {
    float4 solid;
    float4 color0;
    float4 color1;
};

PreparedBackground prepare_background(Background background) {
    PreparedBackground prepared;
    prepared.solid = hsla_to_rgba(to_float4(background.solid));
    prepared.color0 = prepare_stop_color(to_float4(background.colors[0].color), background.color_space);
    prepared.color1 = prepare_stop_color(to_float4(background.colors[1].color), background.color_space);
    return prepared;
}

float4 evaluate_background(float2 p, Bounds bounds, Background background, float4 solid, float4 color0,
                           float4 color1) {
    return background_color(p, bounds.origin, bounds.size, background.tag, background.color_space, solid,
                            background.gradient_angle_or_pattern_height, color0, background.colors[0].percentage,
                            color1, background.colors[1].percentage);
}

float2 sprite_texture_size() {
    float width;
    float height;
    sprite_texture.GetDimensions(width, height);
    return float2(width, height);
}

// ---- Quads -----------------------------------------------------------------------------

struct QuadVertexOutput {
    float4 position : SV_Position;
    nointerpolation uint quad_id : TEXCOORD0;
    nointerpolation float4 border_color : COLOR0;
    nointerpolation float4 background_solid : COLOR1;
    nointerpolation float4 background_color0 : COLOR2;
    nointerpolation float4 background_color1 : COLOR3;
    float4 clip_distance : SV_ClipDistance0;
};

QuadVertexOutput quad_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
    uint id = batch_start_index + instance_id;
    Quad quad = quads[id];
    float2 p = unit_corner(vertex_id) * quad.bounds.size + quad.bounds.origin;
    PreparedBackground prepared = prepare_background(quad.background);
    QuadVertexOutput output;
    output.position = to_device_position(p);
    output.quad_id = id;
    output.border_color = hsla_to_rgba(to_float4(quad.border_color));
    output.background_solid = prepared.solid;
    output.background_color0 = prepared.color0;
    output.background_color1 = prepared.color1;
    output.clip_distance = clip_distances(p, quad.content_mask);
    return output;
}

float4 quad_fragment(QuadVertexOutput input) : SV_Target {
    Quad quad = quads[input.quad_id];
    float2 p = input.position.xy;
    float4 background = evaluate_background(p, quad.bounds, quad.background, input.background_solid,
                                            input.background_color0, input.background_color1);
    return quad_color(p, quad.bounds.origin, quad.bounds.size, background, input.border_color,
                      to_radii(quad.corner_radii), to_widths(quad.border_widths), quad.border_style);
}

// ---- Shadows ---------------------------------------------------------------------------

struct ShadowVertexOutput {
    float4 position : SV_Position;
    nointerpolation uint shadow_id : TEXCOORD0;
    nointerpolation float4 color : COLOR0;
    float4 clip_distance : SV_ClipDistance0;
};

ShadowVertexOutput shadow_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
    uint id = batch_start_index + instance_id;
    Shadow shadow = shadows[id];
    float4 rect = shadow_drawn_rect(shadow.bounds.origin, shadow.bounds.size, shadow.blur_radius, shadow.inset,
                                    shadow.element_bounds.origin, shadow.element_bounds.size);
    float2 p = unit_corner(vertex_id) * rect.zw + rect.xy;
    ShadowVertexOutput output;
    output.position = to_device_position(p);
    output.shadow_id = id;
    output.color = hsla_to_rgba(to_float4(shadow.color));
    output.clip_distance = clip_distances(p, shadow.content_mask);
    return output;
}

float4 shadow_fragment(ShadowVertexOutput input) : SV_Target {
    Shadow shadow = shadows[input.shadow_id];
    float alpha = shadow_alpha(input.position.xy, shadow.bounds.origin, shadow.bounds.size,
                               to_radii(shadow.corner_radii), shadow.blur_radius, shadow.inset,
                               shadow.element_bounds.origin, shadow.element_bounds.size,
                               to_radii(shadow.element_corner_radii));
    return float4(input.color.rgb, input.color.a * alpha);
}

// ---- Paths -----------------------------------------------------------------------------

struct PathVertexOutput {
    float4 position : SV_Position;
    float2 st_position : TEXCOORD0;
    nointerpolation uint vertex_id : TEXCOORD1;
    nointerpolation float4 solid : COLOR0;
    nointerpolation float4 color0 : COLOR1;
    nointerpolation float4 color1 : COLOR2;
    float4 clip_distance : SV_ClipDistance0;
};

PathVertexOutput path_rasterization_vertex(uint vertex_id : SV_VertexID) {
    PathVertex v = path_vertices[vertex_id];
    PreparedBackground prepared = prepare_background(v.color);
    PathVertexOutput output;
    output.position = to_device_position(v.xy_position);
    output.st_position = v.st_position;
    output.vertex_id = vertex_id;
    output.solid = prepared.solid;
    output.color0 = prepared.color0;
    output.color1 = prepared.color1;
    output.clip_distance = clip_distances(v.xy_position, v.bounds);
    return output;
}

float4 path_rasterization_fragment(PathVertexOutput input) : SV_Target {
    float2 dx = ddx(input.st_position);
    float2 dy = ddy(input.st_position);
    PathVertex v = path_vertices[input.vertex_id];
    float coverage = 1.0f;
    if (length(float2(dx.x, dy.x)) == 0.0f) {
        float f = input.st_position.x * input.st_position.x - input.st_position.y;
        float2 gradient = 2.0f * input.st_position.x * float2(dx.x, dy.x) - float2(dx.y, dy.y);
        coverage = saturate(0.5f - f / length(gradient));
    }
    float4 color = evaluate_background(input.position.xy, v.bounds, v.color, input.solid, input.color0,
                                       input.color1);
    return float4(color.rgb * color.a * coverage, coverage * color.a);
}

struct PathSpriteVertexOutput {
    float4 position : SV_Position;
    float2 texture_coords : TEXCOORD0;
};

PathSpriteVertexOutput path_sprite_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
    PathSprite sprite = path_sprites[instance_id];
    float2 p = unit_corner(vertex_id) * sprite.bounds.size + sprite.bounds.origin;
    PathSpriteVertexOutput output;
    output.position = to_device_position(p);
    output.texture_coords = p / global_viewport_size;
    return output;
}

float4 path_sprite_fragment(PathSpriteVertexOutput input) : SV_Target {
    return sprite_texture.Sample(sprite_sampler, input.texture_coords);
}

// ---- Underlines ------------------------------------------------------------------------

struct UnderlineVertexOutput {
    float4 position : SV_Position;
    nointerpolation uint underline_id : TEXCOORD0;
    nointerpolation float4 color : COLOR0;
    float4 clip_distance : SV_ClipDistance0;
};

UnderlineVertexOutput underline_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
    uint id = batch_start_index + instance_id;
    Underline underline = underlines[id];
    float2 p = unit_corner(vertex_id) * underline.bounds.size + underline.bounds.origin;
    UnderlineVertexOutput output;
    output.position = to_device_position(p);
    output.underline_id = id;
    output.color = hsla_to_rgba(to_float4(underline.color));
    output.clip_distance = clip_distances(p, underline.content_mask);
    return output;
}

float4 underline_fragment(UnderlineVertexOutput input) : SV_Target {
    Underline underline = underlines[input.underline_id];
    float alpha = underline_alpha(input.position.xy, underline.bounds.origin, underline.bounds.size,
                                  underline.thickness, underline.wavy);
    return float4(input.color.rgb, input.color.a * alpha);
}

// ---- Monochrome and subpixel sprites ---------------------------------------------------

struct MonochromeSpriteVertexOutput {
    float4 position : SV_Position;
    float2 tile_position : TEXCOORD0;
    nointerpolation float4 color : COLOR0;
    float4 clip_distance : SV_ClipDistance0;
};

MonochromeSpriteVertexOutput monochrome_sprite_vertex(uint vertex_id : SV_VertexID,
                                                      uint instance_id : SV_InstanceID) {
    MonochromeSprite sprite = mono_sprites[batch_start_index + instance_id];
    float2 u = unit_corner(vertex_id);
    float2 p = u * sprite.bounds.size + sprite.bounds.origin;
    p = mul(p, sprite.transformation.rotation_scale) + sprite.transformation.translation;
    MonochromeSpriteVertexOutput output;
    output.position = to_device_position(p);
    output.tile_position = (float2(sprite.tile.tile_origin) + u * float2(sprite.tile.tile_size)) / sprite_texture_size();
    output.color = hsla_to_rgba(to_float4(sprite.color));
    output.clip_distance = clip_distances(p, sprite.content_mask);
    return output;
}

float4 monochrome_sprite_fragment(MonochromeSpriteVertexOutput input) : SV_Target {
    float coverage = sprite_texture.Sample(sprite_sampler, input.tile_position).r;
    float alpha = apply_contrast_and_gamma_correction(coverage, input.color.rgb, grayscale_enhanced_contrast,
                                                      gamma_ratios);
    return float4(input.color.rgb, input.color.a * alpha);
}

MonochromeSpriteVertexOutput subpixel_sprite_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
    return monochrome_sprite_vertex(vertex_id, instance_id);
}

struct SubpixelSpriteFragmentOutput {
    float4 foreground : SV_Target0;
    float4 alpha : SV_Target1;
};

SubpixelSpriteFragmentOutput subpixel_sprite_fragment(MonochromeSpriteVertexOutput input) {
    float3 texel = subpixel_coverage(sprite_texture.Sample(sprite_sampler, input.tile_position).rgb, is_bgr);
    float3 alpha = apply_contrast_and_gamma_correction3(texel, input.color.rgb, subpixel_enhanced_contrast,
                                                         gamma_ratios);
    SubpixelSpriteFragmentOutput output;
    output.foreground = float4(input.color.rgb, 1.0f);
    output.alpha = float4(input.color.a * alpha, 1.0f);
    return output;
}

// ---- Polychrome sprites ----------------------------------------------------------------

struct PolychromeSpriteVertexOutput {
    float4 position : SV_Position;
    float2 tile_position : TEXCOORD0;
    nointerpolation uint sprite_id : TEXCOORD1;
    float4 clip_distance : SV_ClipDistance0;
};

PolychromeSpriteVertexOutput polychrome_sprite_vertex(uint vertex_id : SV_VertexID,
                                                      uint instance_id : SV_InstanceID) {
    uint id = batch_start_index + instance_id;
    PolychromeSprite sprite = poly_sprites[id];
    float2 u = unit_corner(vertex_id);
    float2 p = u * sprite.bounds.size + sprite.bounds.origin;
    PolychromeSpriteVertexOutput output;
    output.position = to_device_position(p);
    output.tile_position = (float2(sprite.tile.tile_origin) + u * float2(sprite.tile.tile_size)) / sprite_texture_size();
    output.sprite_id = id;
    output.clip_distance = clip_distances(p, sprite.content_mask);
    return output;
}

float4 polychrome_sprite_fragment(PolychromeSpriteVertexOutput input) : SV_Target {
    PolychromeSprite sprite = poly_sprites[input.sprite_id];
    float4 texel = sprite_texture.Sample(sprite_sampler, input.tile_position);
    return polychrome_color(texel, sprite.grayscale, sprite.opacity, input.position.xy, sprite.bounds.origin,
                            sprite.bounds.size, to_radii(sprite.corner_radii));
}
#endif
