// The KELDA connector: the health check, then a grant asked for with the machine token read
// for that one request. The grant is kept as an owner-only file, its expiry the reply's (read
// as milliseconds when that large) or else the configured days from now. Also the pane's
// KELDA variables.

#include "qv-agents/kelda.h"

#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-base/json_record.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-os/error.h"
#include "qv-os/files.h"

#include <algorithm>
#include <system_error>

namespace qv::agents {

namespace fs = std::filesystem;
namespace json = base::json;
using base::fail;
using base::format;
using base::Result;

// Wording for the error message alone; the shape itself is tested by is_agent_grant_token.
const std::string_view agent_grant_prefix_hint = "(xxxx_...)";

namespace {

constexpr std::int64_t seconds_per_day = 86400;
// As seconds this lies more than thirty thousand years ahead, while as milliseconds it is in 2001,
// so a present-day expiry falls clearly on one side or the other.
constexpr std::int64_t milliseconds_above = 1000000000000;  // expiries beyond this are in ms

// The grant as it lies on disk, field for field the same as StoredGrant. The keys below are the
// file's format: renaming a required one makes files already written fail to decode, which
// load_grant reports as no grant.
struct GrantRecord {
    std::string token;
    std::string id;
    std::string api;
    std::vector<std::string> toolsets;
    std::optional<std::int64_t> expires_at;
    std::int64_t created_at = 0;

    static constexpr auto json_record =
        json::record("StoredGrant", json::required("token", &GrantRecord::token),
                     json::required("id", &GrantRecord::id), json::required("api", &GrantRecord::api),
                     json::required("toolsets", &GrantRecord::toolsets),
                     json::optional("expires_at", &GrantRecord::expires_at),
                     json::required("created_at", &GrantRecord::created_at))
            .objects_only();
};

// A clock set before 1970 counts as 0, so created_at and the fallback expiry are not negative.
std::int64_t seconds_since_1970(const UnixClock& now) {
    return std::max<std::int64_t>(0, now());
}

// Every failure gives the same empty result: an unreadable file, bad JSON, another server's grant,
// an expired one or a token of the wrong shape. Callers learn that there is no usable grant, not
// why.
std::optional<StoredGrant> load_grant(const fs::path& path, std::string_view api, const UnixClock& now) {
    Result<std::string> text = os::read_file(path);
    if (!text) return std::nullopt;
    Result<GrantRecord> record = json::decode<GrantRecord>(*text);
    if (!record) return std::nullopt;
    // The record holds its address without trailing slashes, so the configured one is trimmed the
    // same way before comparing. After a change of server the old grant is not offered to the new
    // one.
    if (record->api != kelda_api_base(api)) return std::nullopt;
    // A grant is already expired in the very second of its expiry. One stored without an expiry
    // passes this test at any time.
    if (record->expires_at && *record->expires_at <= now()) return std::nullopt;
    if (!is_agent_grant_token(record->token)) return std::nullopt;
    return StoredGrant{std::move(record->token),    std::move(record->id), std::move(record->api),
                       std::move(record->toolsets), record->expires_at,    record->created_at};
}

// The machine token from KELDA's secrets file; the text is not kept.
Result<std::string> read_machine_token(const fs::path& kelda_config_dir) {
    const fs::path path = kelda_config_dir / "secrets.json";
    Result<std::string> text = os::read_file(path);
    // first_invalid_utf8 gives the text's size when all of it is valid. The failure is put in
    // place of the text so that the check below reports it with the file's path, like a failed
    // read.
    if (text && base::first_invalid_utf8(*text) != text->size())
        text = fail("the file is not valid UTF-8 text");
    if (!text) return fail(format("cannot read KELDA's secrets file {}: {}", path, text.error().message));
    Result<json::Value> secrets = json::parse(*text);
    if (!secrets) return fail(format("KELDA's secrets file is not JSON: {}", secrets.error().message));
    const json::Value* token = secrets->find("MACHINE_TOKEN");
    // An absent, non-string or empty token is refused here, before any request carries it.
    if (token == nullptr || !token->is_string() || token->get_string().empty()) {
        return fail("KELDA's secrets file holds no MACHINE_TOKEN");
    }
    return std::move(token->get_string());
}

// The grant is asked for all projects ("*") and for the named toolsets, with its lifetime in
// seconds. Should the value not be writable as JSON, the body falls back to an empty object, so
// this has no error to return.
std::string grant_request_body(const std::vector<std::string>& toolsets, std::string_view standing_order,
                               std::int64_t ttl_secs) {
    json::Value body = json::Value::object();
    body.push("agent", "tolvane");
    json::Value names = json::Value::array();
    for (const std::string& name : toolsets)
        names.push_back(name);
    body.push("toolsets", std::move(names));
    json::Value projects = json::Value::array();
    projects.push_back("*");
    body.push("projects", std::move(projects));
    body.push("ttlSecs", ttl_secs);
    // An empty standing order leaves the key out altogether. connect_remote_grant passes "none",
    // which is not empty and so is sent as that word.
    if (!standing_order.empty()) body.push("standingOrder", standing_order);
    return json::write(body).value_or("{}");
}

// The expiry KELDA gave: "expiresAt" when that key is there (whatever it holds), else
// "expires_at"; an integer within 64 bits, read as milliseconds when it is that large.
std::optional<std::int64_t> reply_expiry(const json::Value& grant) {
    const json::Value* value = grant.find("expiresAt");
    if (value == nullptr) value = grant.find("expires_at");
    if (value == nullptr) return std::nullopt;
    std::optional<std::int64_t> expiry = value->as_i64();
    // For example, 1700000000000 becomes 1700000000, while 1700000000 is kept. The division drops
    // any part of a second.
    if (expiry && *expiry > milliseconds_above) *expiry /= 1000;
    return expiry;
}

// Prefers the string under "error" in a JSON reply. Anything else, such as an HTML page, is shown
// as it came, cut to 200 code points so that the message stays short.
std::string refusal_text(const std::string& body) {
    if (Result<json::Value> reply = json::parse(body)) {
        if (const json::Value* error = reply->find("error"); error != nullptr && error->is_string()) {
            return error->get_string();
        }
    }
    return std::string(base::cut_code_points(body, 200));
}

}  // namespace

// Trims every trailing slash, so that appending "/health" gives no double slash and addresses that
// differ just in those slashes compare equal in load_grant.
std::string kelda_api_base(std::string_view api) {
    while (api.ends_with('/'))
        api.remove_suffix(1);
    return std::string(api);
}

// Four ASCII letters or digits, then an underscore; what follows is not examined, and "ab12_"
// alone passes. The length test comes first because token[4] is read right after it.
bool is_agent_grant_token(std::string_view token) {
    if (token.size() < 5 || token[4] != '_') return false;
    return std::all_of(token.begin(), token.begin() + 4, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// context.network is dereferenced without a check, so it must be set. Failures are not returned as
// errors: they come back as a check that is not up, with the cause in its detail.
KeldaHealthCheck check_kelda_health(std::string_view api, const KeldaContext& context) {
    Result<HttpReply> reply = http_request("GET", kelda_api_base(api) + "/health", {}, std::nullopt,
                                           context.health_timeout, *context.network);
    if (!reply) return KeldaHealthCheck{false, reply.error().message, std::nullopt};
    if (reply->status < 200 || reply->status > 299) {
        return KeldaHealthCheck{false, format("answered {}", reply->status), std::nullopt};
    }
    KeldaHealthCheck check{true, "answering", std::nullopt};
    // Any 2xx answer already counts as up. A body that is not JSON, or has no version string,
    // merely leaves the version out.
    if (Result<json::Value> body = json::parse(reply->body)) {
        if (const json::Value* version = body->find("version"); version != nullptr && version->is_string()) {
            check.version = version->get_string();
        }
    }
    return check;
}

std::string kelda_health_text(const KeldaHealthCheck& check) {
    if (!check.up) return "KELDA off";
    if (check.version) return "KELDA " + *check.version;
    return "KELDA up";
}

// Health check, machine token, request, checks of the reply, then the file: the order matters. A
// refusal or a malformed reply returns before the write, so a grant stored earlier stays as it
// was.
Result<GrantReceipt> request_agent_grant(const config::KeldaSettings& settings,
                                         const fs::path& kelda_config_dir,
                                         const std::vector<std::string>& toolsets,
                                         std::string_view standing_order, const fs::path& grant_file,
                                         const KeldaContext& context) {
    const std::string base = kelda_api_base(settings.api);
    KeldaHealthCheck health = check_kelda_health(base, context);
    // Stopping here means that the machine token is not read from disk when nothing answers.
    if (!health.up) {
        return fail(
            format("KELDA is not answering at {} ({}). Start KELDA (kelda-platform-app.service, or keldad) "
                   "and try again.",
                   base, health.detail));
    }
    // The cast comes before the product, so it is worked out in 64 bits: 30 days give 2592000
    // seconds.
    const std::int64_t ttl_secs = static_cast<std::int64_t>(settings.grant_days) * seconds_per_day;
    Result<HttpReply> reply;
    {
        // The block ends the life of the machine token's string as soon as the request is done;
        // the reply is declared outside because it is needed further down.
        Result<std::string> machine_token = read_machine_token(kelda_config_dir);
        if (!machine_token) return fail(machine_token.error());
        reply = http_request("POST", base + "/agent-grants",
                             {{"X-KELDA-Token", *machine_token}, {"X-KELDA-Client", "tolvane"}},
                             grant_request_body(toolsets, standing_order, ttl_secs), context.grant_timeout,
                             *context.network);
    }
    if (!reply) return fail(reply.error());
    // Narrower than the health check: a 202 or 204 is treated as a refusal, since a token must
    // come back in the reply.
    if (reply->status != 200 && reply->status != 201) {
        return fail(
            format("KELDA refused to make a grant ({}): {}", reply->status, refusal_text(reply->body)));
    }
    Result<json::Value> answer = json::parse(reply->body);
    if (!answer) return fail(format("KELDA's reply is not JSON: {}", answer.error().message));
    const json::Value* token = answer->find("token");
    if (token == nullptr || !token->is_string()) return fail("KELDA's reply has no token");
    // The same test that load_grant makes, so a token that could not be loaded again is not
    // stored.
    if (!is_agent_grant_token(token->get_string())) {
        return fail(format("KELDA's reply token is not an agent grant {}", agent_grant_prefix_hint));
    }

    StoredGrant grant;
    grant.token = token->get_string();
    std::optional<std::int64_t> expiry;
    // The "grant" object is optional. Without it the id stays empty and the expiry falls back to
    // the configured days.
    if (const json::Value* made = answer->find("grant"); made != nullptr && made->is_object()) {
        if (const json::Value* id = made->find("id"); id != nullptr && id->is_string())
            grant.id = id->get_string();
        expiry = reply_expiry(*made);
    }
    // Read once, after the reply, so that created_at and the fallback expiry share one moment: at
    // 1700000000 with 30 days the grant ends at 1702592000.
    const std::int64_t now = seconds_since_1970(context.now);
    grant.api = base;
    grant.toolsets = toolsets;
    grant.expires_at = expiry ? *expiry : now + ttl_secs;
    grant.created_at = now;

    // Copies the fields rather than moving them, as the grant itself is still to be handed to the
    // receipt below.
    GrantRecord record{grant.token, grant.id, grant.api, grant.toolsets, grant.expires_at, grant.created_at};
    Result<std::string> text = json::encode(record, {.pretty = true});
    if (!text) return fail(format("cannot store the grant: {}", text.error().message));
    if (base::Status written = write_private_file(grant_file, *text); !written) {
        return fail(format("cannot store the grant: {}", written.error().message));
    }

    GrantReceipt receipt{std::move(grant), {}};
    // Warnings do not affect the outcome; entries that are not strings are passed over.
    if (const json::Value* warnings = answer->find("warnings"); warnings != nullptr && warnings->is_array()) {
        for (const json::Value& warning : warnings->get_array()) {
            if (warning.is_string()) receipt.warnings.push_back(warning.get_string());
        }
    }
    return receipt;
}

// The desk grant gets the configured toolsets and standing order unchanged.
Result<GrantReceipt> connect_desk_grant(const config::Dirs& dirs, const config::KeldaSettings& settings,
                                        const fs::path& kelda_config_dir, const KeldaContext& context) {
    return request_agent_grant(settings, kelda_config_dir, settings.toolsets, settings.standing_order,
                               desk_grant_path(dirs), context);
}

// The remote grant differs from the desk one in three ways: the "agents" toolset is taken out, the
// standing order is "none" whatever the settings say, and it has its own file, so that neither
// grant overwrites the other.
Result<GrantReceipt> connect_remote_grant(const config::Dirs& dirs, const config::KeldaSettings& settings,
                                          const fs::path& kelda_config_dir, const KeldaContext& context) {
    std::vector<std::string> toolsets;
    for (const std::string& name : settings.toolsets) {
        if (name != "agents") toolsets.push_back(name);
    }
    return request_agent_grant(settings, kelda_config_dir, toolsets, "none", remote_grant_path(dirs),
                               context);
}

fs::path desk_grant_path(const config::Dirs& dirs) {
    return config::private_dir(dirs) / "kelda-grant.json";
}

fs::path remote_grant_path(const config::Dirs& dirs) {
    return config::private_dir(dirs) / "kelda-grant-remote.json";
}

std::optional<StoredGrant> load_desk_grant(const config::Dirs& dirs, std::string_view api,
                                           const UnixClock& now) {
    return load_grant(desk_grant_path(dirs), api, now);
}

std::optional<StoredGrant> load_remote_grant(const config::Dirs& dirs, std::string_view api,
                                             const UnixClock& now) {
    return load_grant(remote_grant_path(dirs), api, now);
}

// Removes the desk file alone: the remote grant stays, and KELDA is not told. A file that is not
// there is no error, since fs::remove then returns false with ec clear.
Result<ForgetOutcome> forget_desk_grant(const config::Dirs& dirs) {
    std::error_code ec;
    bool removed = fs::remove(desk_grant_path(dirs), ec);
    if (ec) return fail(os::os_error(ec));
    return removed ? ForgetOutcome::removed : ForgetOutcome::no_grant;
}

// The setting "all" reaches every pane, "agents" just those running an agent; with any other value
// the list is empty.
std::vector<std::pair<std::string, std::string>> kelda_pane_env(const config::Dirs& dirs,
                                                                const config::KeldaSettings& settings,
                                                                std::uint64_t tab, bool agent,
                                                                const UnixClock& now) {
    bool wanted = settings.inject == config::KeldaInject::all ||
                  (settings.inject == config::KeldaInject::agents && agent);
    if (!wanted) return {};
    const std::string base = kelda_api_base(settings.api);
    std::vector<std::pair<std::string, std::string>> env{
        {"KELDA_API", base}, {"KELDA_PROJECT_ID", "__global__"}, {"KELDA_TAB_ID", format("qv-{}", tab)}};
    // The token and the actor name are set together or not at all. With no usable grant the pane
    // still gets the address, project and tab, the last as "qv-3" for tab 3.
    if (auto grant = load_desk_grant(dirs, base, now)) {
        env.emplace_back("KELDA_API_TOKEN", std::move(grant->token));
        env.emplace_back("KELDA_ACTOR", "agent:tolvane");
    }
    return env;
}

// The folder is made before the file, because the temporary file is given no folder of its own,
// just a name. A bare file name or a path ending in a slash is refused.
base::Status write_private_file(const fs::path& path, std::string_view bytes) {
    const fs::path folder = path.parent_path();
    if (folder.empty() || !path.has_filename()) return fail("no parent directory");
    if (base::Status made = os::create_private_dir(folder); !made) return made;
    // "kelda-grant.json" gives ".kelda-grant.json.tmp"; a name that cannot be written as Unicode
    // text uses ".secret.tmp" instead.
    const std::string name = base::unicode_path_text(path.filename()).value_or("secret");
    os::ReplaceOptions options;
    options.temporary_name = base::path_from_utf8("." + name + ".tmp");
    // The contents are secrets such as the grant's token, so this option must stay set for every
    // file written here.
    options.owner_only = true;
    return os::replace_file(path, bytes, options);
}

}  // namespace qv::agents
