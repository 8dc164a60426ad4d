#pragma once
// A text system for tests: the headless one's metrics and layout, with the installed
// font families the test gives (the headless one knows none).

#include "vela/core/headless_text_system.h"

#include <mutex>
#include <string>
#include <vector>

namespace vela {

class TestTextSystem : public HeadlessTextSystem {
  public:
    TestTextSystem() = default;
    explicit TestTextSystem(std::vector<std::string> families) : families_(std::move(families)) {}

    void set_font_names(std::vector<std::string> families);
    std::vector<std::string> all_font_names() override;
    // How many times the family list was asked for.
    int font_name_queries() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> families_;
    int queries_ = 0;
};

}  // namespace vela
