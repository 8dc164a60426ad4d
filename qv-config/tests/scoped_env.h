#pragma once
// Environment variables changed for one test and put back when it ends.

#include "qv-os/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::config::testing {

class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            (void)(it->second ? os::set_env_var(it->first, *it->second) : os::remove_env_var(it->first));
    }

    // Sets the variable, or removes it for none.
    void set(const std::string& name, std::optional<std::string> value) {
        saved_.emplace_back(name, os::env_var(name));
        EXPECT_TRUE(value ? os::set_env_var(name, *value) : os::remove_env_var(name)) << name;
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace qv::config::testing
