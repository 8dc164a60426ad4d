// The helper's commands: serve on a socket; probe, with an optional calibration; transcribe WAV
// files for a number of runs; help and version. Options are found by name after the command,
// logging goes to the error output as "qv-stt: " lines, and a model's id comes from its file
// name (taken by Windows rules, "ggml-" and ".bin" dropped).

#include "qv-stt/helper_main.h"

#include "qv-base/control_escape.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-config/dirs.h"
#include "qv-os/console.h"
#include "qv-os/machine.h"
#include "qv-os/process_list.h"
#include "qv-proto/speech_socket.h"
#include "qv-stt/preference.h"
#include "qv-stt/reports.h"
#include "qv-stt/server.h"
#include "qv-stt/service.h"
#include "qv-stt/version.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

namespace qv::stt {

namespace {

using Clock = std::chrono::steady_clock;

// A line of the helper's error output, which the app keeps in a file as the helper's log:
// what the message quotes (a model's file name, a command-line argument, a peer's message)
// shows its line breaks, other controls and bytes that are not UTF-8 as escapes, so that
// it stays one line and drives no terminal that shows it.
std::string helper_log_line(std::string_view message, std::string_view prefix = "qv-stt: ") {
    return std::string(prefix) + base::escape_controls(message) + "\n";
}

// Every record a "qv-stt: {}" line on standard error, the message alone.
class HelperLogger final : public base::Logger {
  public:
    bool enabled(base::LogLevel level, std::string_view) const override {
        return level != base::LogLevel::off && level <= base::LogLevel::info;
    }
    void log(const base::LogRecord& record) override {
        if (!enabled(record.level, record.target)) return;
        os::write_stderr(helper_log_line(record.message));
    }
    void flush() override {}
};

void install_log_output() {
    base::install_logger(std::make_unique<HelperLogger>(), base::LogLevel::info);
}

void print_notice(const std::string& text) {
    os::write_stderr(notice_line(text));
}

int serve_command(const CommandOptions& options) {
    // The parent first of all: a program killed while the helper starts leaves it to init,
    // and a parent taken later would be init, watched for good.
    const std::uint32_t parent = os::parent_process_id();
    auto socket = options.value("--socket");
    if (!socket) {
        os::write_stderr("qv-stt serve: --socket PATH is required\n");
        return 2;
    }
    std::uint64_t idle_secs = 120;
    if (auto v = options.value("--idle-secs")) idle_secs = parse_unsigned(*v).value_or(120);
    // The program named in the socket's name asked for this helper: a parent that is not
    // it, nor started by it, took the helper (or the wrapper script between) over after
    // that program ended, as init or a subreaper does.
    const std::filesystem::path socket_path = base::path_from_utf8(*socket);
    const std::uint32_t owner =
        proto::stt::helper_socket_owner(base::path_text(socket_path.filename())).value_or(0);
    install_log_output();
    if (!serves_its_program(parent, owner, [](std::uint32_t process, std::uint32_t ancestor) {
            return os::descends_from(process, ancestor);
        })) {
        QV_LOG_INFO(leaving_log_target, "leaving: {}", parent_ended_text);
        return 0;
    }
    ServiceConfig config = build_service_config();
    config.parent = parent;
    config.owner = owner;
    ServiceState state = new_service_state(std::move(config));
    // Seconds beyond any real wait are capped at a century.
    idle_secs = std::min<std::uint64_t>(idle_secs, 3'153'600'000ULL);
    auto left = serve(socket_path, std::chrono::seconds(idle_secs), state);
    if (!left) {
        os::write_stderr(helper_log_line(left.error().message));
        return 1;
    }
    QV_LOG_INFO(leaving_log_target, "leaving: {}", leave_text(*left));
    return 0;
}

int probe_command(const CommandOptions& options) {
    install_log_output();
    ServiceState state = new_service_state(build_service_config());
    ProbeParams params;
    params.data_dir = data_dir_from_args(options);
    auto model = options.value("--model");
    if (auto id = options.value("--model-id")) {
        params.model_id = *id;
    } else if (model) {
        params.model_id = model_id_from_path(*model);
    }
    params.model_path = model;
    params.calibrate = options.flag("--calibrate");
    params.device = parse_device_preference(options.value("--device").value_or(""));
    auto report = handle_probe(state, params, std::make_shared<std::atomic<bool>>(false));
    if (!report) {
        os::write_stderr(helper_log_line(report.error().message, "qv-stt probe: "));
        return 1;
    }
    os::write_stdout(options.flag("--json") ? probe_json_report(*report)
                                            : probe_text_report(*report, params.model_id));
    return 0;
}

int transcribe_command(const CommandOptions& options) {
    install_log_output();
    auto model = options.value("--model");
    std::vector<std::string> wavs = options.values("--wav");
    if (!model) {
        os::write_stderr("qv-stt transcribe: --model FILE and at least one --wav FILE are required\n");
        return 2;
    }
    if (wavs.empty()) {
        os::write_stderr("qv-stt transcribe: --wav FILE is required\n");
        return 2;
    }
    std::uint64_t runs = 1;
    if (auto v = options.value("--runs")) runs = parse_unsigned(*v).value_or(1);
    runs = std::max<std::uint64_t>(runs, 1);
    const bool json = options.flag("--json");
    ServiceState state = new_service_state(build_service_config());

    LoadParams load;
    load.model_id = options.value("--model-id").value_or(model_id_from_path(*model));
    load.model_path = *model;
    if (auto v = options.value("--threads")) {
        if (auto n = parse_unsigned(*v); n && *n <= std::numeric_limits<std::uint32_t>::max())
            load.threads = static_cast<std::uint32_t>(*n);
    }
    load.device = parse_device_preference(options.value("--device").value_or(""));
    load.vad_model = options.value("--vad");
    load.data_dir = data_dir_from_args(options);

    const std::uint64_t before_kb = os::working_set_kb();
    auto ready = handle_load(state, load, print_notice);
    if (!ready) {
        os::write_stderr(helper_log_line(ready.error().message, "qv-stt transcribe: "));
        return 1;
    }
    if (!json) os::write_stdout(load_line(*ready, before_kb));

    std::vector<TranscribeResult> results;
    for (std::uint64_t k = 1; k <= runs; ++k) {
        TranscribeParams params;
        params.id = k;
        params.wav = wavs[(k - 1) % wavs.size()];
        params.language = options.value("--language").value_or("auto");
        params.vad = load.vad_model.has_value();
        const auto start = Clock::now();
        RunControl run;
        run.cancel = std::make_shared<std::atomic<bool>>(false);
        run.partial = [start](std::uint32_t chunk, std::uint32_t chunks, const std::string& text, int pct) {
            double secs = std::chrono::duration<double>(Clock::now() - start).count();
            os::write_stderr(
                chunk_line(chunk, chunks, secs, pct, text, os::working_set_kb(), os::peak_working_set_kb()));
        };
        auto result = handle_transcribe(state, params, run, print_notice);
        if (!result) {
            os::write_stderr(helper_log_line(result.error().message, base::format("qv-stt transcribe: run {}: ", k)));
            return 1;
        }
        if (!json) {
            os::write_stdout(run_line(k, runs, *result));
            if (k == runs) os::write_stdout(text_line(*result));
        }
        results.push_back(std::move(*result));
    }
    if (json) os::write_stdout(transcribe_json_report(*ready, results));
    return 0;
}

}  // namespace

std::optional<std::string> CommandOptions::value(std::string_view name) const {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
    return *std::next(it);
}

std::vector<std::string> CommandOptions::values(std::string_view name) const {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) found.push_back(args[i + 1]);
    }
    return found;
}

bool CommandOptions::flag(std::string_view name) const {
    return std::find(args.begin(), args.end(), name) != args.end();
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    return parse_ms(text);
}

std::string model_id_from_path(std::string_view path) {
    // Components under Windows rules: either slash separates, a drive or a UNC share
    // is a prefix and not a name, "." is passed over.
    std::string_view rest = path;
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
        rest.remove_prefix(2);
        for (int skip = 0; skip < 2; ++skip) {  // server and share
            std::size_t at = rest.find_first_of("/\\");
            rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
        }
    } else if (rest.size() >= 2 && rest[1] == ':' &&
               ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        rest.remove_prefix(2);
    }
    std::string_view last;
    while (!rest.empty()) {
        std::size_t at = rest.find_first_of("/\\");
        std::string_view part = rest.substr(0, at);
        if (!part.empty() && part != ".") last = part;
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    if (last == "..") return {};
    std::string name;
    while (!last.empty()) {
        char32_t c = 0;
        std::size_t length = base::decode_utf8(last, c);
        if (length == 0) {
            base::append_utf8(name, 0xFFFD);
            length = 1;
        } else {
            name.append(last.substr(0, length));
        }
        last.remove_prefix(length);
    }
    std::string_view id = name;
    while (id.starts_with("ggml-"))
        id.remove_prefix(5);
    while (id.ends_with(".bin"))
        id.remove_suffix(4);
    return std::string(id);
}

std::string data_dir_from_args(const CommandOptions& options) {
    if (auto dir = options.value("--data-dir")) return *dir;
    return base::path_text(config::app_data_dir(config::resolve_dirs()));
}

std::string_view help_text() {
    return "qv-stt: the speech helper of Tolvane\n"
           "\n"
           "USAGE\n"
           "    qv-stt serve --socket PATH [--idle-secs N]\n"
           "    qv-stt probe [--calibrate] [--model FILE] [--model-id ID] [--device auto|cpu|ID] "
           "[--data-dir DIR] [--json]\n"
           "    qv-stt transcribe --model FILE --wav FILE... [--model-id ID] [--runs N] "
           "[--device auto|cpu|ID] [--vad FILE]\n"
           "                      [--language L] [--threads N] [--data-dir DIR] [--json]\n"
           "    qv-stt --version\n"
           "\n"
           "ENVIRONMENT\n"
           "    QV_STT_DEVICE      overrides --device / stt.device (auto, cpu, a device id such as "
           "Vulkan0, or part of a GPU's name)\n"
           "    QV_GGML_DIR        the plug-in directory itself (the one that holds cpu/ and gpu/)\n"
           "    QV_STT_LOG=1       echo whisper.cpp's and ggml's log to stderr\n"
           "    QV_STT_TRIM=0      do not malloc_trim after each run;  QV_STT_AUTOCAL=0  no idle "
           "calibration\n"
           "    QV_STT_FLASH_ATTN=1|0   flash attention (default: on for the CPU, off for a GPU)\n"
           "    QV_STT_TEST=1 with QV_STT_FAULT=gpu-init|gpu-error|gpu-hang   inject a GPU failure "
           "(tests only)\n";
}

int helper_main(const std::vector<std::string>& args) {
    if (args.empty()) {
        os::write_stdout(help_text());
        return 0;
    }
    const std::string& cmd = args[0];
    if (cmd == "-h" || cmd == "--help") {
        os::write_stdout(help_text());
        return 0;
    }
    if (cmd == "-V" || cmd == "--version") {
        os::write_stdout(version_line() + "\n");
        return 0;
    }
    CommandOptions options{std::vector<std::string>(args.begin() + 1, args.end())};
    if (cmd == "serve") return serve_command(options);
    if (cmd == "probe") return probe_command(options);
    if (cmd == "transcribe") return transcribe_command(options);
    os::write_stderr(helper_log_line("unknown command " + cmd) + "\n" + std::string(help_text()) + "\n");
    return 2;
}

}  // namespace qv::stt
