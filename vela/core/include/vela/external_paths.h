#pragma once
// Paths that come from outside the program: dropped files, a clipboard file list.

#include <filesystem>
#include <vector>

namespace vela {

struct ExternalPaths {
    std::vector<std::filesystem::path> paths{};
    friend bool operator==(const ExternalPaths&, const ExternalPaths&) = default;
};

}  // namespace vela
