#pragma once
// The test plug-in folder of the build: the CPU plug-ins in "cpu" and the test GPU
// back-end in "gpu". Every test of a program loads plug-ins from here alone, since ggml
// would register a second CPU back-end from a second folder.

#include "qv-stt/backend_log.h"
#include "qv-stt/plugins.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv::stt::testing {

inline std::filesystem::path test_plugin_dir() {
    return (qv::testing::program_dir() / ".." / "test-ggml").lexically_normal();
}

inline void load_cpu_plugins() {
    install_log_hook();
    load_ggml_plugins(test_plugin_dir() / "cpu");
}

// True when the test GPU back-end is registered; tests that need it skip without it.
inline bool load_test_gpu() {
    load_cpu_plugins();
    if (!std::filesystem::exists(test_plugin_dir() / "gpu")) return false;
    load_ggml_plugins(test_plugin_dir() / "gpu");
    for (const GgmlDevice& d : list_ggml_devices()) {
        if (d.name == "TestGPU0") return true;
    }
    return false;
}

}  // namespace qv::stt::testing
