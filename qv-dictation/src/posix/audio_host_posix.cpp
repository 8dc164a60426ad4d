// Linux has no capture devices in this build: the recorder finds no microphone.

#include "qv-dictation/audio_capture.h"

namespace qv::dictation {

namespace {

class NoDevicesHost final : public AudioHost {
  public:
    std::shared_ptr<CaptureDevice> default_input_device() override { return nullptr; }
    qv::base::Result<std::vector<std::shared_ptr<CaptureDevice>>> input_devices() override {
        return std::vector<std::shared_ptr<CaptureDevice>>{};
    }
};

}  // namespace

std::shared_ptr<AudioHost> platform_audio_host() {
    return std::make_shared<NoDevicesHost>();
}

}  // namespace qv::dictation
