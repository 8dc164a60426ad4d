#include "qv-stt/version.h"

namespace qv::stt {

std::string_view whisper_build_version() {
    return QV_WHISPER_VERSION;
}

std::string version_line() {
    return "qv-stt " + std::string(helper_version) + " (whisper.cpp " + std::string(whisper_build_version()) +
           ")";
}

}  // namespace qv::stt
