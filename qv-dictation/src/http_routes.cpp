// The mirror's refusals and its route table.
#include "qv-base/control_escape.h"
#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-dictation/http_mirror.h"
#include "qv-dictation/pipeline.h"

#include <string_view>

namespace json = qv::base::json;

namespace qv::dictation {

namespace {

// The one shape for every failure built here: "ok" is false and "error" holds the text. It sets no
// status, so the same body serves the 403 and 404 replies and the failures of a route, which go
// out with 200.
json::Value failure(std::string message) {
    json::Value body = json::Value::object();
    body.push("ok", false);
    body.push("error", std::move(message));
    return body;
}

// The status is 200 for a route's failure too: once a route has matched, a client learns the
// result from "ok" in the body, not from the status.
MirrorResponse reply(json::Value body) {
    return MirrorResponse{200, std::move(body)};
}

MirrorResponse refused(std::string message) {
    return MirrorResponse{403, failure(std::move(message))};
}

// A Host header naming this machine's loopback interface, with or without a port: the
// digits after the last ":" (none at all too) are the port.
bool loopback_host(std::string_view host) {
    // Host names do not depend on case, so "LocalHost:80" must compare like "localhost:80".
    std::string name = base::ascii_lowercase(host);
    if (std::size_t colon = name.rfind(':'); colon != std::string::npos) {
        std::string_view port = std::string_view(name).substr(colon + 1);
        // Only digits after the last colon are cut off, which keeps a bare IPv6 literal whole: in
        // "[::1]" the last colon is followed by "1]", so nothing is erased, while "[::1]:80"
        // becomes "[::1]". "localhost:" has an empty port and becomes "localhost".
        if (port.find_first_not_of("0123456789") == std::string_view::npos) name.erase(colon);
    }
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

// Without its leading and trailing slashes, split at every slash: "/" is one empty
// segment, "/history//copy" three.
std::vector<std::string_view> path_segments(std::string_view path) {
    std::size_t first = path.find_first_not_of('/');
    path = first == std::string_view::npos ? std::string_view() : path.substr(first);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    // The segments are views into the caller's text, so that text must outlive them.
    std::vector<std::string_view> out;
    for (;;) {
        std::size_t slash = path.find('/');
        // At the last segment `slash` is npos and substr takes all that is left. The push comes
        // before the test for the end, so even an empty path gives one segment and the result is
        // never empty.
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// A start that the service turns down is an ordinary reply with the service's own message, not a
// 404 or 403.
MirrorResponse start_route(MirrorService& service) {
    base::Status started = service.start_recording(DictationTarget::Anywhere);
    if (!started) return reply(failure(std::move(started.error().message)));
    json::Value body = json::Value::object();
    body.push("ok", true);
    body.push("phase", "recording");
    return reply(std::move(body));
}

// Unlike the other replies built in this file, this one has no "ok" member: the body is the
// entries alone.
MirrorResponse history_route(MirrorService& service) {
    json::Value body = json::Value::object();
    body.push("entries", entries_json(service.list_entries()));
    return reply(std::move(body));
}

MirrorResponse copy_route(MirrorService& service, const std::string& id) {
    // As the history window's copy: the clipboard settings of the moment, no paste, and
    // the cleaned text when there is one.
    base::Result<std::string> delivered = service.copy_entry(id, false, false);
    if (!delivered) return reply(failure(std::move(delivered.error().message)));
    json::Value body = json::Value::object();
    body.push("ok", true);
    body.push("delivered", std::move(*delivered));
    return reply(std::move(body));
}

MirrorResponse retry_route(MirrorService& service, const std::string& id) {
    base::Result<std::string> text = service.transcribe_again(id);
    if (!text) return reply(failure(std::move(text.error().message)));
    json::Value body = json::Value::object();
    body.push("ok", true);
    body.push("text", std::move(*text));
    return reply(std::move(body));
}

// Both widget routes end here, "show" with mode 1 and "toggle" with mode 2. "ok" is true whatever
// the host answers; its answer is carried by "visible".
MirrorResponse orb_route(MirrorWindows& host, std::uint8_t mode) {
    bool visible = host.post_show_orb(mode);
    json::Value body = json::Value::object();
    body.push("ok", true);
    body.push("visible", visible);
    return reply(std::move(body));
}

// `name` is the client's path segment as it came. No list of windows is kept here: the host
// decides which names it opens, and its refusal becomes the failure text.
MirrorResponse window_route(MirrorWindows& host, std::string_view name) {
    base::Status opened = host.post_open_window(name);
    if (!opened) return reply(failure(std::move(opened.error().message)));
    json::Value body = json::Value::object();
    body.push("ok", true);
    body.push("window", std::string(name));
    return reply(std::move(body));
}

// Finds the route and runs it in the same step, so whatever must hold before a route acts has to
// be checked before this call. nullopt means that nothing ran, and the caller turns it into a 404.
// A known path with the wrong method ends the same way, such as GET /stop.
std::optional<MirrorResponse> match_route(const MirrorRequest& request, MirrorService& service,
                                          MirrorWindows& host, const MirrorTimings& timings) {
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    // The views point into request.path, which lives through the whole call; a route that needs a
    // std::string id makes its own copy below.
    std::vector<std::string_view> segments = path_segments(request.path);
    if (segments.size() == 1) {
        std::string_view word = segments[0];
        if (get && word == "status") return reply(service.build_status_json());
        if (get && word == "history") return history_route(service);
        // Of the one-word routes only "status" and "history" answer GET; those after this line
        // change something and take POST alone.
        if (!post) return std::nullopt;
        if (word == "start") return start_route(service);
        if (word == "toggle") return http_toggle(service, timings.stop_limit);
        if (word == "stop") return http_stop(service, timings.stop_limit);
        if (word == "recover") return reply(service.recover_dictation());
        return std::nullopt;
    }
    // Every path of two or more segments is POST only.
    if (!post) return std::nullopt;
    if (segments.size() == 2) {
        if (segments[0] == "widget" && segments[1] == "show") return orb_route(host, 1);
        if (segments[0] == "widget" && segments[1] == "toggle") return orb_route(host, 2);
        // Trailing slashes were trimmed, so "/windows/" is one segment and never gets here with an
        // empty name.
        if (segments[0] == "windows") return window_route(host, segments[1]);
        return std::nullopt;
    }
    // The middle segment can be empty: "/history//copy" gives "history", "" and "copy", and the
    // empty id goes to the service, whose answer decides the reply.
    if (segments.size() == 3 && segments[0] == "history") {
        if (segments[2] == "copy") return copy_route(service, std::string(segments[1]));
        if (segments[2] == "retry") return retry_route(service, std::string(segments[1]));
    }
    return std::nullopt;
}

}  // namespace

// Two kinds of failure are told apart: the wait itself gave no outcome, or an outcome came whose
// dictation was not ok. Both become the same failure body, the second with an empty message when
// the outcome carries none.
MirrorResponse http_stop(MirrorService& service, std::chrono::nanoseconds limit) {
    base::Result<Outcome> outcome = service.stop_and_wait(limit);
    if (!outcome) return reply(failure(std::move(outcome.error().message)));
    if (!outcome->ok) return reply(failure(outcome->error.value_or("")));
    json::Value state = json::Value::object();
    state.push("phase", "done");
    // The text goes into the reply twice, here and at the top level of the body, so it is copied
    // and must not be moved from at this point.
    state.push("text", outcome->text);
    state.push("delivered", outcome->delivered);
    state.push("seconds", outcome->seconds);
    json::Value body = json::Value::object();
    body.push("ok", true);
    body.push("text", outcome->text);
    body.push("state", std::move(state));
    return reply(std::move(body));
}

MirrorResponse http_toggle(MirrorService& service, std::chrono::nanoseconds limit) {
    // The phase test and the start or stop are two steps: a change in between makes the
    // start fail with its own text.
    if (service.dictation_phase() == PhaseSummary::recording) return http_stop(service, limit);
    return start_route(service);
}

// The two refusals stand before match_route because matching already runs the route: checked
// later, a refused request would have started or stopped a recording. Any Origin is refused, even
// a loopback one.
MirrorResponse route_http_request(const MirrorRequest& request, MirrorService& service, MirrorWindows& host,
                                  const MirrorTimings& timings) {
    if (request.origin) return refused("refused: a request from a web page (it has an Origin header)");
    if (request.host && !loopback_host(*request.host)) return refused("refused: the Host is not loopback");
    if (std::optional<MirrorResponse> routed = match_route(request, service, host, timings))
        return std::move(*routed);
    // The method and the path are the client's: quoted as every message quotes outside text.
    return MirrorResponse{404, failure(base::format("no route {} {}", base::escape_controls(request.method),
                                                    base::escape_controls(request.path)))};
}

}  // namespace qv::dictation
