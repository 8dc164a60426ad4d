#pragma once
// The program's client of KELDA, the agent tool platform that runs as a daemon on this
// machine: its health, the agent grants it makes (the desk's, and a narrower one for
// conversations from a phone or a chat) kept as owner-only files in the private data
// folder, and the KELDA variables of new terminal panes.
//
// KELDA's machine token, which lets the program ask for grants, is read from KELDA's own
// secrets file for one request and dropped; it is never stored, shown or logged. Only the
// grant tokens KELDA returns are kept, and they too appear in no message.

#include "qv-agents/http.h"
#include "qv-agents/kit.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::agents {

struct KeldaHealthCheck {
    bool up = false;
    // "answering", "answered {status}", or why KELDA could not be asked.
    std::string detail;
    std::optional<std::string> version;

    friend bool operator==(const KeldaHealthCheck&, const KeldaHealthCheck&) = default;
};

struct StoredGrant {
    std::string token;
    std::string id;   // empty when KELDA gave none
    std::string api;  // the API base it was made for, without trailing "/"
    std::vector<std::string> toolsets;
    std::optional<std::int64_t> expires_at;  // Unix seconds; none: no end
    std::int64_t created_at = 0;

    friend bool operator==(const StoredGrant&, const StoredGrant&) = default;
};

struct GrantReceipt {
    StoredGrant grant;
    std::vector<std::string> warnings;  // KELDA's, in its order
};

enum class ForgetOutcome : std::uint8_t { removed, no_grant };

// What the connector uses of the world; tests put their own in.
struct KeldaContext {
    const HttpNetwork* network = &real_http_network();
    UnixClock now = unix_now;
    std::chrono::nanoseconds health_timeout = std::chrono::seconds(3);
    std::chrono::nanoseconds grant_timeout = std::chrono::seconds(10);
};

// The api setting without its trailing "/" characters.
std::string kelda_api_base(std::string_view api);

// Whether a token has the shape of KELDA's agent grants: four ASCII letters or digits and
// an underscore, then the rest. The hint shows that shape in messages.
bool is_agent_grant_token(std::string_view token);
extern const std::string_view agent_grant_prefix_hint;

KeldaHealthCheck check_kelda_health(std::string_view api, const KeldaContext& context = {});
// "KELDA off", "KELDA {version}" or "KELDA up".
std::string kelda_health_text(const KeldaHealthCheck& check);

// Asks KELDA for a grant of these tool sets and keeps it in grant_file. Nothing is
// written unless KELDA made a grant.
base::Result<GrantReceipt> request_agent_grant(const config::KeldaSettings& settings,
                                               const std::filesystem::path& kelda_config_dir,
                                               const std::vector<std::string>& toolsets,
                                               std::string_view standing_order,
                                               const std::filesystem::path& grant_file,
                                               const KeldaContext& context = {});
base::Result<GrantReceipt> connect_desk_grant(const config::Dirs& dirs, const config::KeldaSettings& settings,
                                              const std::filesystem::path& kelda_config_dir,
                                              const KeldaContext& context = {});
// The configured tool sets without "agents", with the standing order "none".
base::Result<GrantReceipt> connect_remote_grant(const config::Dirs& dirs,
                                                const config::KeldaSettings& settings,
                                                const std::filesystem::path& kelda_config_dir,
                                                const KeldaContext& context = {});

std::filesystem::path desk_grant_path(const config::Dirs& dirs);    // <private>/kelda-grant.json
std::filesystem::path remote_grant_path(const config::Dirs& dirs);  // <private>/kelda-grant-remote.json

// The kept grant while it is valid for this API base (trailing "/" aside): not expired
// and with an agent grant's token. None otherwise, silently; the file stays.
std::optional<StoredGrant> load_desk_grant(const config::Dirs& dirs, std::string_view api,
                                           const UnixClock& now = unix_now);
std::optional<StoredGrant> load_remote_grant(const config::Dirs& dirs, std::string_view api,
                                             const UnixClock& now = unix_now);

// Deletes the desk grant's file here; KELDA keeps the grant until it is revoked there.
base::Result<ForgetOutcome> forget_desk_grant(const config::Dirs& dirs);

// KELDA_API, KELDA_PROJECT_ID and KELDA_TAB_ID for a pane that the inject setting lets
// have them, then KELDA_API_TOKEN and KELDA_ACTOR when a valid desk grant is kept.
std::vector<std::pair<std::string, std::string>> kelda_pane_env(const config::Dirs& dirs,
                                                                const config::KeldaSettings& settings,
                                                                std::uint64_t tab, bool agent,
                                                                const UnixClock& now = unix_now);

// Writes a secret file whole: an owner-only folder (made when missing; one that is a link,
// someone else's or writable by others is refused), an owner-only temporary file
// "." + name + ".tmp" beside the target, flushed and renamed over it.
base::Status write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::agents
