// The version line, with the whisper.cpp release that the build passes in from the VERSION
// file of the whisper.cpp installation it links.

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
