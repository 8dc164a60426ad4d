/*
 * Wraps another text system and forwards its calls unchanged, adding the wall time of each to a
 * tally for its kind. The overrides go through one timing helper, which updates the shared tallies
 * under a mutex. A benchmark calls take() just before the stretch it measures, to discard earlier
 * counts, and again after it, then hands the result with the measured time to print().
 */
#pragma once
// A text system that times each kind of call it forwards, so that a benchmark can say
// where a frame's time went: opening fonts, laying out lines, rasterising glyphs, and
// (the rest of the frame) building, painting and the atlas.

#include "vela/backend/text_system.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

namespace bench {

class TimedTextSystem final : public vela::TextSystem {
  public:
    // The values index both Tallies and the table in name(), so a new kind goes before call_kinds,
    // which is the count, with its label at the same position.
    enum Call : std::size_t {
        add_fonts_call,
        font_names_call,
        font_open_call,
        metrics_call,
        glyph_bounds_call,
        advance_call,
        glyph_lookup_call,
        layout_call,
        raster_bounds_call,
        raster_call,
        rendering_mode_call,
        call_kinds,
    };
    struct Tally {
        std::size_t calls = 0;
        double ms = 0;
        // The first call's share and the slowest call: a cost paid once shows in the first.
        double first_ms = 0;
        double slowest_ms = 0;
    };
    using Tallies = std::array<Tally, call_kinds>;

    // Shares ownership of the wrapped system, which must not be null because the overrides call it
    // unchecked.
    explicit TimedTextSystem(std::shared_ptr<vela::TextSystem> inner) : inner_(std::move(inner)) {}

    // What was timed since the last take, and a fresh start.
    Tallies take() {
        // Copying and clearing under one lock puts each finished call in exactly one take. A call
        // still running is counted in a later one, since it is tallied when it ends.
        std::lock_guard guard(lock_);
        Tallies out = tallies_;
        tallies_ = {};
        return out;
    }
    static const char* name(std::size_t call) {
        static constexpr std::array<const char*, call_kinds> names = {
            "fonts added",      "family list",          "fonts opened",         "font metrics",
            "glyph boxes",      "glyph advances",       "glyphs of characters", "lines laid out",
            "glyphs' raster bounds", "glyphs rasterised", "rendering mode"};
        return names[call];
    }
    // The tallies with calls, and the frame's time outside the text system.
    static void print(const Tallies& tallies, double frame_ms) {
        double inside = 0;
        for (std::size_t i = 0; i < call_kinds; ++i) {
            if (tallies[i].calls == 0) continue;
            inside += tallies[i].ms;
            std::printf("    %-24s %6zu calls  %8.3f ms  %4.0f%%  (first %.3f ms, slowest %.3f ms)\n", name(i),
                        tallies[i].calls, tallies[i].ms, frame_ms > 0 ? tallies[i].ms / frame_ms * 100 : 0,
                        tallies[i].first_ms, tallies[i].slowest_ms);
        }
        // With a 10 ms frame and tallies of 2 ms and 3 ms, the rest is 5 ms, or 50%. Calls that
        // overlap on different threads are summed in full, so they take more from the rest than
        // the time that passed.
        const double rest = frame_ms - inside;
        std::printf("    %-24s              %8.3f ms  %4.0f%%\n", "outside the text system", rest,
                    frame_ms > 0 ? rest / frame_ms * 100 : 0);
    }

    // Runs f, its time added to the call's tally.
    template <class F>
    auto timed(Call call, F&& f) {
        const auto start = std::chrono::steady_clock::now();
        // f runs without the lock, so calls from several threads still overlap in the wrapped
        // system. The result is held in a variable, so f must return a value; if it throws,
        // nothing is tallied.
        auto result = f();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard guard(lock_);
        Tally& tally = tallies_[call];
        // Tested before the count goes up. Calls of 5, 1 and 2 ms leave 3 calls, 8 ms in total,
        // and 5 ms as both first and slowest. After take() the next call counts as the first
        // again.
        if (tally.calls == 0) tally.first_ms = ms;
        tally.calls += 1;
        tally.ms += ms;
        tally.slowest_ms = std::max(tally.slowest_ms, ms);
        return result;
    }

    vela::Result<void> add_fonts(std::vector<vela::FontData> fonts) override {
        return timed(add_fonts_call, [&] { return inner_->add_fonts(std::move(fonts)); });
    }
    std::vector<std::string> all_font_names() override {
        return timed(font_names_call, [&] { return inner_->all_font_names(); });
    }
    // Counts every request, including repeated and failed ones, so the tally can exceed the number
    // of distinct fonts.
    vela::Result<vela::FontId> font_id(const vela::Font& font) override {
        return timed(font_open_call, [&] { return inner_->font_id(font); });
    }
    vela::FontMetrics font_metrics(vela::FontId font) override {
        return timed(metrics_call, [&] { return inner_->font_metrics(font); });
    }
    vela::Result<vela::Bounds<float>> typographic_bounds(vela::FontId font, vela::GlyphId glyph) override {
        return timed(glyph_bounds_call, [&] { return inner_->typographic_bounds(font, glyph); });
    }
    vela::Result<vela::Size<float>> advance(vela::FontId font, vela::GlyphId glyph) override {
        return timed(advance_call, [&] { return inner_->advance(font, glyph); });
    }
    std::optional<vela::GlyphId> glyph_for_char(vela::FontId font, char32_t character) override {
        return timed(glyph_lookup_call, [&] { return inner_->glyph_for_char(font, character); });
    }
    vela::LineLayout layout_line(std::string_view text, float font_size,
                                 std::span<const vela::FontRun> runs) override {
        return timed(layout_call, [&] { return inner_->layout_line(text, font_size, runs); });
    }
    // Shares its tally with layout_line, so the report shows both as one row.
    vela::LineLayout layout_grid_line(std::string_view text, float font_size,
                                      std::span<const vela::FontRun> runs, float advance) override {
        return timed(layout_call, [&] { return inner_->layout_grid_line(text, font_size, runs, advance); });
    }
    vela::Result<vela::Bounds<std::int32_t>> glyph_raster_bounds(const vela::RenderGlyphParams& params) override {
        return timed(raster_bounds_call, [&] { return inner_->glyph_raster_bounds(params); });
    }
    vela::Result<vela::Bitmap> rasterize_glyph(const vela::RenderGlyphParams& params,
                                               vela::Bounds<std::int32_t> raster_bounds) override {
        return timed(raster_call, [&] { return inner_->rasterize_glyph(params, raster_bounds); });
    }
    vela::TextRenderingMode text_rendering_mode() override {
        return timed(rendering_mode_call, [&] { return inner_->text_rendering_mode(); });
    }

  private:
    std::shared_ptr<vela::TextSystem> inner_;
    // Guards tallies_ only, not the wrapped system.
    std::mutex lock_;
    Tallies tallies_{};
};

}  // namespace bench
