#pragma once
// A seeded property over command lines built from parts: each part a list of texts, the
// simplest first; a line is one choice of each part, put together by the caller. Each seed
// draws a number of lines; a line that breaks the property is shrunk, each part's choice
// taken back to the simplest that still breaks it, and reported with its seed.
// QV_RULES_SEED=<n> runs seed n besides the fixed ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agents::test {

using LineParts = std::span<const std::span<const std::string_view>>;
// The line of one choice of each part.
using LineMaker = std::function<std::string(std::span<const std::string_view> chosen)>;
// What is wrong with a line's verdict, or empty when the property holds.
using LineCheck = std::function<std::string(const std::string& line)>;

inline std::vector<std::uint64_t> line_property_seeds() {
    std::vector<std::uint64_t> seeds;
    if (const char* text = std::getenv("QV_RULES_SEED")) {
        std::uint64_t seed = 0;
        const std::string_view s(text);
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), seed);
        if (error != std::errc() || end != s.data() + s.size()) {
            ADD_FAILURE() << "QV_RULES_SEED=" << s << " is not a seed (a whole number)";
        } else {
            seeds.push_back(seed);
        }
    }
    for (std::uint64_t seed = 1; seed <= 4; ++seed)
        if (std::find(seeds.begin(), seeds.end(), seed) == seeds.end()) seeds.push_back(seed);
    return seeds;
}

inline void check_line_property(std::string_view property, LineParts parts, std::size_t draws,
                                const LineMaker& make, const LineCheck& check) {
    const auto line_of = [&](const std::vector<std::size_t>& picks) {
        std::vector<std::string_view> chosen;
        for (std::size_t p = 0; p < parts.size(); ++p)
            chosen.push_back(parts[p][picks[p]]);
        return make(chosen);
    };
    for (const std::uint64_t seed : line_property_seeds()) {
        std::mt19937_64 random(seed);
        for (std::size_t draw = 0; draw < draws; ++draw) {
            std::vector<std::size_t> picks;
            for (const auto& part : parts)
                picks.push_back(static_cast<std::size_t>(random() % part.size()));
            const std::string line = line_of(picks);
            const std::string wrong = check(line);
            if (wrong.empty()) continue;
            // Each part back to its simplest choice that still breaks the property.
            for (bool smaller = true; smaller;) {
                smaller = false;
                for (std::size_t p = 0; p < parts.size(); ++p) {
                    for (std::size_t pick = 0; pick < picks[p]; ++pick) {
                        std::vector<std::size_t> tried = picks;
                        tried[p] = pick;
                        if (check(line_of(tried)).empty()) continue;
                        picks = tried;
                        smaller = true;
                        break;
                    }
                }
            }
            const std::string shrunk = line_of(picks);
            ADD_FAILURE() << property << ": seed " << seed << " (QV_RULES_SEED=" << seed << "), draw " << draw
                          << "\n  line:   " << line << "\n  " << wrong << "\n  shrunk: " << shrunk << "\n  "
                          << check(shrunk);
            return;
        }
    }
}

}  // namespace qv::agents::test
