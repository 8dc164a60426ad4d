/*
 * Answers font name queries from a list set beforehand and counts those queries, with one mutex
 * guarding both list and count.
 */
#include "vela/headless/test_text_system.h"

namespace vela {

void TestTextSystem::set_font_names(std::vector<std::string> families) {
    std::lock_guard lock(mutex_);
    families_ = std::move(families);
}

std::vector<std::string> TestTextSystem::all_font_names() {
    std::lock_guard lock(mutex_);
    ++queries_;
    return families_;
}

int TestTextSystem::font_name_queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

}  // namespace vela
