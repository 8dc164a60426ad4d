#pragma once
// Environment variables changed for one test and put back when the guard goes. For test
// programs of the modules above qv-base (it uses qv-os).

#include "qv-os/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {

class ScopedEnv {
  public:
    ScopedEnv() = default;
    // One variable set (or removed, with none) at once.
    ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, std::move(value)); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            apply(it->first, it->second);
    }

    // Sets the variable, or removes it when value is none.
    void set(const std::string& name, std::optional<std::string> value) {
        saved_.emplace_back(name, qv::os::env_var(name));
        apply(name, value);
    }

  private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        auto done = value ? qv::os::set_env_var(name, *value) : qv::os::remove_env_var(name);
        EXPECT_TRUE(done) << name;
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace qv::testing
