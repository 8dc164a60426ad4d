// The tray icon on the host thread, and its picture: a rounded terminal body with a
// prompt, filled while recording or working, with a badge on error.

#include "desktop/host_core.h"
#include "desktop/tray.h"
#include "desktop/utf16_cut.h"
#include "qv-base/log.h"

#include <algorithm>
#include <cmath>

namespace qv::shell {

namespace {

// Draws the tray picture in plain code and keeps the system's notification icon in step with the
// latest texts. apply_tray_texts stores the texts and calls update_tray_icon, which redraws only
// when the phase has changed or no icon is in place. For a redraw, draw_tray_icon paints shapes
// onto a Canvas, pack_rgba8 turns the pixels into bytes, and icon_bitmaps splits these into the
// colour and mask bitmaps for the icon. Shapes are coverage functions measured in pixels from each
// pixel's centre, which gives smooth edges, and later shapes cover earlier ones.
struct Vec {
    float x, y;
};

struct Color {
    float r, g, b;
};

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

float length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

class Canvas {
  public:
    // Every pixel starts as zero in all channels, which is fully transparent.
    explicit Canvas(int n) : n_(n), pixels_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) {}

    // Composites the shape over every pixel where its coverage (of the pixel centre) is
    // above 0.
    template <class Coverage>
    void paint(Color c, float opacity, Coverage&& coverage) {
        for (int y = 0; y < n_; ++y) {
            for (int x = 0; x < n_; ++x) {
                float s = coverage(Vec{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f}) * opacity;
                // Besides saving work, this keeps the new alpha above 0, so the divisions below
                // have a valid divisor.
                if (s <= 0.0f) continue;
                Rgba& d = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(n_) +
                                  static_cast<std::size_t>(x)];
                // Source-over blending with straight alpha: colours are weighted by alpha and
                // divided by the result. White at 0.5 over an empty pixel gives alpha 0.5 and
                // colour 0.5 / 0.5 = 1, so soft edges do not darken.
                float a = s + d.a * (1.0f - s);
                d.r = (c.r * s + d.r * d.a * (1.0f - s)) / a;
                d.g = (c.g * s + d.g * d.a * (1.0f - s)) / a;
                d.b = (c.b * s + d.b * d.a * (1.0f - s)) / a;
                d.a = a;
            }
        }
    }

    const std::vector<Rgba>& pixels() const { return pixels_; }

  private:
    int n_;
    std::vector<Rgba> pixels_;
};

// Signed distance to a rounded rectangle.
float rounded_rect_distance(Vec p, Vec centre, float half_w, float half_h, float r) {
    float qx = std::abs(p.x - centre.x) - (half_w - r);
    float qy = std::abs(p.y - centre.y) - (half_h - r);
    return length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Coverage falls from 1 half a pixel inside the edge to 0 half a pixel outside, with 0.5 on the
// edge itself.
void fill_rounded_rect(Canvas& canvas, Vec centre, float half_w, float half_h, float r, Color c) {
    canvas.paint(c, 1.0f,
                 [&](Vec p) { return clamp01(0.5f - rounded_rect_distance(p, centre, half_w, half_h, r)); });
}

// A band of width w just inside the edge.
void outline_rounded_rect(Canvas& canvas, Vec centre, float half_w, float half_h, float r, float w, Color c) {
    canvas.paint(c, 1.0f, [&](Vec p) {
        float d = rounded_rect_distance(p, centre, half_w, half_h, r);
        // The band's middle lies at d = -w / 2. With w = 2, d = -1 gives 1.5, cut to 1, while d =
        // 0 and d = -2 both give 0.5.
        return clamp01(w / 2 - std::abs(d + w / 2) + 0.5f);
    });
}

void fill_circle(Canvas& canvas, Vec centre, float radius, Color c, float opacity = 1.0f) {
    canvas.paint(c, opacity,
                 [&](Vec p) { return clamp01(radius - length(p.x - centre.x, p.y - centre.y) + 0.5f); });
}

void stroke_segment(Canvas& canvas, Vec a, Vec b, float w, Color c) {
    canvas.paint(c, 1.0f, [&](Vec p) {
        float vx = b.x - a.x;
        float vy = b.y - a.y;
        // Finds the nearest point of the segment as a fraction t from a to b. Clamping t makes the
        // ends round, and the small minimum avoids dividing by zero when a and b coincide.
        float t = clamp01(((p.x - a.x) * vx + (p.y - a.y) * vy) / std::max(vx * vx + vy * vy, 0.000001f));
        return clamp01(w / 2 - length(p.x - (a.x + t * vx), p.y - (a.y + t * vy)) + 0.5f);
    });
}

// Values outside 0 to 1 are cut off before the conversion to a byte; 0.5 becomes 127.5 and rounds
// to 128.
std::uint8_t pack_channel(float v) {
    v = std::max(v, 0.0f);
    if (v > 1.0f) return 255;
    return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
}

}  // namespace

// icon_bitmaps reads these four bytes by position, so the order must change in both places or in
// neither.
std::vector<std::uint8_t> pack_rgba8(std::span<const Rgba> canvas) {
    std::vector<std::uint8_t> out;
    out.reserve(canvas.size() * 4);
    for (const Rgba& p : canvas) {
        out.push_back(pack_channel(p.a));
        out.push_back(pack_channel(p.r));
        out.push_back(pack_channel(p.g));
        out.push_back(pack_channel(p.b));
    }
    return out;
}

// Positions and sizes are fractions of n, so the picture scales with the icon, while minimum
// widths keep thin lines visible at small sizes. The body is painted first, then the prompt, then
// the badge, since each covers what lies below.
std::vector<std::uint8_t> draw_tray_icon(int n, TrayPhase phase) {
    const float e = static_cast<float>(n);
    const float c = 0.5f * e;
    const float r = 0.12f * e;
    // At 16 pixels 0.075 * 16 is about the minimum of 1.2; at 32 the line is 2.4 wide.
    const float w = std::max(0.075f * e, 1.2f);
    const Color light{0.92f, 0.93f, 0.95f};
    Canvas canvas(n);

    const Vec centre{c, c};
    const float half_w = 0.44f * e;
    const float half_h = 0.36f * e;
    Color stroke = light;
    switch (phase) {
        case TrayPhase::Ready:
        case TrayPhase::Error:
            outline_rounded_rect(canvas, centre, half_w, half_h, r, w, light);
            break;
        case TrayPhase::Recording:
            fill_rounded_rect(canvas, centre, half_w, half_h, r, {0.89f, 0.18f, 0.20f});
            stroke = {1.0f, 1.0f, 1.0f};
            break;
        case TrayPhase::Working:
            fill_rounded_rect(canvas, centre, half_w, half_h, r, {0.96f, 0.72f, 0.18f});
            stroke = {0.16f, 0.11f, 0.02f};
            break;
    }

    // Two strokes meeting at (0.42, 0.50) form the ">" and the third is the cursor line to its
    // right.
    stroke_segment(canvas, {0.28f * e, 0.38f * e}, {0.42f * e, 0.50f * e}, w, stroke);
    stroke_segment(canvas, {0.42f * e, 0.50f * e}, {0.28f * e, 0.62f * e}, w, stroke);
    stroke_segment(canvas, {0.50f * e, 0.64f * e}, {0.68f * e, 0.64f * e}, w, stroke);

    if (phase == TrayPhase::Error) {
        const Vec badge{0.78f * e, 0.74f * e};
        const float big_r = 0.21f * e;
        const Color white{1.0f, 1.0f, 1.0f};
        // A nearly opaque dark disc, 0.8 pixels larger than the red one painted over it, leaves a
        // thin ring that separates the badge from the body.
        fill_circle(canvas, badge, big_r + 0.8f, {0.09f, 0.10f, 0.12f}, 0.9f);
        fill_circle(canvas, badge, big_r, {0.88f, 0.20f, 0.22f});
        // A short bar and the dot below it make the exclamation mark; the badge centre and radius
        // place both.
        stroke_segment(canvas, {badge.x, badge.y - 0.5f * big_r}, {badge.x, badge.y + 0.1f * big_r},
                       std::max(0.06f * e, 1.0f), white);
        fill_circle(canvas, {badge.x, badge.y + 0.5f * big_r}, std::max(0.04f * e, 0.7f), white);
    }
    return pack_rgba8(canvas.pixels());
}

int tray_icon_size(int metric) {
    return std::clamp(metric, 16, 64);
}

// argb must hold at least n * n * 4 bytes, as the loop reads it without checking its length.
IconBitmaps icon_bitmaps(int n, std::span<const std::uint8_t> argb) {
    const auto size = static_cast<std::size_t>(n);
    IconBitmaps out;
    out.color.resize(size * size * 4);
    // Rounds the row up to whole 16-bit words: 16 pixels need 31 / 8 = 3, then 3 / 2 * 2 = 2
    // bytes, and 20 pixels need 35 / 8 = 4, which stays 4.
    out.mask_row_bytes = (size + 15) / 8 / 2 * 2;
    out.mask.assign(out.mask_row_bytes * size, 0);
    for (std::size_t y = 0; y < size; ++y) {
        for (std::size_t x = 0; x < size; ++x) {
            const std::size_t i = (y * size + x) * 4;
            const std::uint8_t a = argb[i], r = argb[i + 1], g = argb[i + 2], b = argb[i + 3];
            out.color[i] = b;
            out.color[i + 1] = g;
            out.color[i + 2] = r;
            out.color[i + 3] = a;
            // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in
            // byte 1 of the row. Partly transparent pixels keep a clear bit and rely on their
            // alpha.
            if (a == 0)
                out.mask[y * out.mask_row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
    }
    return out;
}

namespace detail {

// The texts are kept in the state even if showing them fails, so a later update can use them. The
// lease is held until update_tray_icon has finished.
void apply_tray_texts(HostCore& core, TrayTexts texts) {
    StateLease state(core);
    if (!state) return;
    state->tray_texts = std::move(texts);
    update_tray_icon(core, *state);
}

// Does nothing until the first texts have arrived. The caller passes in the state it has leased,
// so no second lease is taken here.
void update_tray_icon(HostCore& core, HostState& state) {
    if (!state.tray_texts) return;
    const TrayTexts& texts = *state.tray_texts;
    HostPlatform& p = core.platform;
    NotifyIconData data;
    data.window = core.window;
    data.tip = utf16_cut(texts.tooltip, tip_units);

    // All three conditions matter: the same phase alone is not enough if the icon was never
    // created or the system did not accept it.
    if (state.drawn_phase == texts.phase && state.icon != 0 && state.icon_added) {
        // Only the words changed: no drawing.
        data.flags = nif::tip;
        (void)p.notify_icon(NotifyIconOp::modify, data);
        return;
    }

    const int n = tray_icon_size(p.small_icon_size());
    IconBitmaps bitmaps = icon_bitmaps(n, draw_tray_icon(n, texts.phase));
    // The old handle is kept until the notification area has been given the new icon, and is
    // destroyed only at the end.
    const NativeHandle previous = state.icon;
    state.icon = p.create_icon(n, bitmaps.mask, bitmaps.color);
    state.drawn_phase = texts.phase;

    data.flags = nif::message | nif::icon | nif::tip;
    data.icon = state.icon;
    const bool adding = !state.icon_added;
    // After a failed add icon_added stays false, so the next update takes the full path again and
    // retries the add.
    if (p.notify_icon(adding ? NotifyIconOp::add : NotifyIconOp::modify, data)) {
        state.icon_added = true;
    } else {
        QV_LOG_WARN(winhost_log_target, "the notification icon could not be {}",
                    adding ? "added" : "updated");
    }
    if (previous != 0) p.destroy_icon(previous);
}

}  // namespace detail

}  // namespace qv::shell
