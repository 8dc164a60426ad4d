#include "qv-stt/helper_main.h"

#include "qv-os/console.h"
#include "qv-stt/version.h"

namespace qv::stt {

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
    if (cmd == "serve" || cmd == "probe" || cmd == "transcribe") {
        // The service, the probe and the transcription runs are not part of this build.
        os::write_stderr("qv-stt " + cmd + ": not available in this build yet\n");
        return 1;
    }
    os::write_stderr("qv-stt: unknown command " + cmd + "\n\n" + std::string(help_text()) + "\n");
    return 2;
}

}  // namespace qv::stt
