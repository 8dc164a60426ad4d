#pragma once
// The model download the settings window asks for: a thread of its own that is never
// joined; the registry tells the window how it goes.

#include "qv-dictation/model_download.h"
#include "qv-dictation/models.h"

#include <string>

namespace qv::shell {

// Starts the "model-download" thread for the id. False when the model is installed
// already (the registry is left alone), when a download of it runs, or when its thread
// could not start (the registry then holds "cannot start the download: {}").
bool start_model_download(const dictation::ModelLocations& locations, std::string id,
                          dictation::DownloadRegistry& registry = dictation::download_registry(),
                          const dictation::ThreadSpawner& spawn = {});

}  // namespace qv::shell
