#pragma once
// A text system for the terminal font's tests: it records which threads asked for the
// family list, which faces were asked for, the lines laid out and the glyphs rasterised
// (with the threads that asked; each character is its own glyph, its code), can hold the list's readers on other
// threads than the one that made it until the test lets them go, and can fail to open
// the faces of one family.

#include "vela/testing/test_text_system.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::shell::testing {

class RecordingTextSystem : public vela::TestTextSystem {
  public:
    using TestTextSystem::TestTextSystem;

    std::vector<std::string> all_font_names() override {
        {
            std::unique_lock guard(lock_);
            list_threads_.push_back(std::this_thread::get_id());
            if (std::this_thread::get_id() != maker_)
                released_.wait(guard, [this] { return !holding_; });
        }
        return TestTextSystem::all_font_names();
    }
    vela::Result<vela::FontId> font_id(const vela::Font& font) override {
        {
            std::lock_guard guard(lock_);
            faces_.push_back(font);
            face_threads_.push_back(std::this_thread::get_id());
            if (font.family == failing_family_) return vela::fail("cannot open " + font.family + ": the test made it fail");
        }
        return TestTextSystem::font_id(font);
    }

    vela::LineLayout layout_line(std::string_view text, float font_size,
                                 std::span<const vela::FontRun> runs) override {
        {
            std::lock_guard guard(lock_);
            layouts_.push_back(Laid{std::string(text), font_size, std::vector(runs.begin(), runs.end()),
                                    std::this_thread::get_id()});
        }
        return TestTextSystem::layout_line(text, font_size, runs);
    }
    // Each character its own glyph, its code.
    std::optional<vela::GlyphId> glyph_for_char(vela::FontId, char32_t character) override {
        return static_cast<vela::GlyphId>(character);
    }
    vela::Result<vela::Bitmap> rasterize_glyph(const vela::RenderGlyphParams& params,
                                               vela::Bounds<std::int32_t> raster_bounds) override {
        {
            std::lock_guard guard(lock_);
            rasterised_.push_back(Rasterised{params, std::this_thread::get_id()});
        }
        return TestTextSystem::rasterize_glyph(params, raster_bounds);
    }

    struct Laid {
        std::string text;
        float font_size = 0;
        std::vector<vela::FontRun> runs;
        std::thread::id thread;
    };
    struct Rasterised {
        vela::RenderGlyphParams params;
        std::thread::id thread;
    };
    std::vector<Laid> layouts() const {
        std::lock_guard guard(lock_);
        return layouts_;
    }
    std::vector<Rasterised> rasterised() const {
        std::lock_guard guard(lock_);
        return rasterised_;
    }

    // Readers of the list on other threads wait until release().
    void hold() {
        std::lock_guard guard(lock_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard guard(lock_);
            holding_ = false;
        }
        released_.notify_all();
    }
    void fail_family(std::string family) {
        std::lock_guard guard(lock_);
        failing_family_ = std::move(family);
    }

    std::vector<vela::Font> faces() const {
        std::lock_guard guard(lock_);
        return faces_;
    }
    std::vector<std::thread::id> list_threads() const {
        std::lock_guard guard(lock_);
        return list_threads_;
    }
    std::vector<std::thread::id> face_threads() const {
        std::lock_guard guard(lock_);
        return face_threads_;
    }

  private:
    mutable std::mutex lock_;
    std::condition_variable released_;
    const std::thread::id maker_ = std::this_thread::get_id();
    bool holding_ = false;
    std::string failing_family_;
    std::vector<vela::Font> faces_;
    std::vector<std::thread::id> list_threads_;
    std::vector<std::thread::id> face_threads_;
    std::vector<Laid> layouts_;
    std::vector<Rasterised> rasterised_;
};

}  // namespace qv::shell::testing
