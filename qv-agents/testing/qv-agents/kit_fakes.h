#pragma once
// A machine of a test's making for the kit's tables: variables, files, folders and
// registry values held in maps, paths compared as their texts (so Windows paths work on
// any system). Every file and program test is recorded in order.

#include "qv-agents/kit.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv::agents {

class FakeSystemOps final : public SystemOps {
  public:
    std::map<std::string, std::string, std::less<>> vars;
    // Path text to contents.
    std::map<std::string, std::string, std::less<>> files;
    std::set<std::string, std::less<>> dirs;
    // (subkey, value name) to the value the machine-then-user read gives.
    std::map<std::pair<std::string, std::string>, std::string> registry;
    // Files that exist but may not be run.
    std::set<std::string, std::less<>> not_executable;
    // Every path given to is_file or is_executable, in order.
    mutable std::vector<std::string> probes;
    // What the system says the machine is called.
    std::optional<std::string> machine;

    std::optional<std::string> var(std::string_view name) const override {
        auto it = vars.find(name);
        if (it == vars.end() || it->second.empty()) return std::nullopt;
        return it->second;
    }
    bool is_file(const std::filesystem::path& path) const override {
        std::string text = base::path_text(path);
        probes.push_back(text);
        return files.contains(text);
    }
    bool is_dir(const std::filesystem::path& path) const override {
        return dirs.contains(base::path_text(path));
    }
    base::Result<std::string> read_file(const std::filesystem::path& path) const override {
        auto it = files.find(base::path_text(path));
        if (it == files.end()) return base::fail("No such file or directory (os error 2)");
        if (base::first_invalid_utf8(it->second) != it->second.size()) {
            return base::fail("the file is not valid UTF-8 text");
        }
        return it->second;
    }
    std::optional<std::string> registry_string(std::string_view subkey,
                                               std::string_view value) const override {
        auto it = registry.find({std::string(subkey), std::string(value)});
        if (it == registry.end()) return std::nullopt;
        return it->second;
    }
    bool is_executable(const std::filesystem::path& path) const override {
        std::string text = base::path_text(path);
        probes.push_back(text);
        return files.contains(text) && !not_executable.contains(text);
    }
    std::optional<std::string> computer_name() const override { return machine; }

    void add_file(std::string path, std::string contents = {}) {
        files[std::move(path)] = std::move(contents);
    }
};

class FakeEnvLookup final : public EnvLookup {
  public:
    std::map<std::string, std::string, std::less<>> vars;

    std::optional<std::string> var(std::string_view name) const override {
        auto it = vars.find(name);
        if (it == vars.end() || it->second.empty()) return std::nullopt;
        return it->second;
    }
};

}  // namespace qv::agents
