// The program a helper's socket names as the one that asked for the helper, read off the
// socket's file name as the main program makes it.

#include "qv-stt/server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

TEST(SocketOwner, TheProcessIdInTheMainProgramsSocketName) {
    struct Case {
        std::string path;
        std::optional<std::uint32_t> owner;
    };
    const Case cases[] = {
        {"/run/user/1000/tolvane/qv-stt-4120-0.sock", 4120},
        {"qv-stt-4120-17.sock", 4120},
        {"run/qv-stt-4294967295-3.sock", 4294967295u},
        // A folder of that form above the file does not count.
        {"run/qv-stt-4120-0.sock/stt.sock", std::nullopt},
        {"stt.sock", std::nullopt},
        {"qv-stt-4120.sock", std::nullopt},
        {"qv-stt--0.sock", std::nullopt},
        {"qv-stt-4120-.sock", std::nullopt},
        {"qv-stt-+4120-0.sock", std::nullopt},
        {"qv-stt-41a0-0.sock", std::nullopt},
        {"qv-stt-4120-0-1.sock", std::nullopt},
        {"qv-stt-4120-0.sockx", std::nullopt},
        {"xqv-stt-4120-0.sock", std::nullopt},
        {"qv-stt-4294967296-0.sock", std::nullopt},
        {"qv-stt-99999999999999999999999-0.sock", std::nullopt},
        {"qv-stt-0-0.sock", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qv::stt::socket_owner(std::filesystem::path(c.path)), c.owner);
    }
}

}  // namespace
