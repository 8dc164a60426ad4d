// Starting a model download for the settings window, unless the model is already there;
// the download's thread is detached.

#include "settings/model_download.h"

#include <utility>

namespace qv::shell {

bool start_model_download(const dictation::ModelLocations& locations, std::string id,
                          dictation::DownloadRegistry& registry, const dictation::ThreadSpawner& spawn) {
    if (dictation::is_model_installed(locations, id)) return false;
    std::optional<std::thread> thread =
        dictation::start_model_download(locations, std::move(id), registry, spawn);
    if (!thread) return false;
    thread->detach();
    return true;
}

}  // namespace qv::shell
