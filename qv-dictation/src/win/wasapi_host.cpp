// Audio capture through WASAPI: endpoints of the capture data flow known by their
// friendly names, shared-mode streams on the engine's mix format, and one thread per
// stream that owns the stream's COM objects and runs its callbacks. A device that goes
// away while a stream runs reaches the error callback.

#include "qv-base/format.h"
#include "qv-base/utf.h"
#include "qv-dictation/audio_capture.h"
#include "qv-os/error.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <propidl.h>

using qv::base::fail;
using qv::base::format;
using qv::base::Result;
using qv::base::Status;

namespace qv::dictation {

namespace {

// PKEY_Device_FriendlyName.
const PROPERTYKEY friendly_name_key = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// The sub-formats of an extensible wave format end in the same 14 bytes; the first field
// holds the plain format tag.
bool sub_format_tag(const GUID& guid, WORD& tag) {
    static const GUID sub_format_base = {
        0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    // The upper half of Data1 must be zero as well, since the tag has only 16 bits. The IEEE float
    // sub-format, for example, has 3 in Data1 and the shared bytes after it, so the tag becomes 3,
    // which is WAVE_FORMAT_IEEE_FLOAT.
    if (guid.Data1 > 0xFFFF || guid.Data2 != sub_format_base.Data2 || guid.Data3 != sub_format_base.Data3 ||
        std::memcmp(guid.Data4, sub_format_base.Data4, sizeof sub_format_base.Data4) != 0) {
        return false;
    }
    tag = static_cast<WORD>(guid.Data1);
    return true;
}

// Errors of the audio client have a facility of their own, so the common ones are worded here. A
// wrapped Win32 error is unpacked instead: 0x80070005 has the Win32 facility and code 5, and gets
// the system's text for error 5. What remains is shown as a bare number.
std::string hresult_text(HRESULT hr) {
    const char* what = nullptr;
    switch (hr) {
        case AUDCLNT_E_DEVICE_INVALIDATED:
            what = "the audio device was removed or disabled";
            break;
        case AUDCLNT_E_DEVICE_IN_USE:
            what = "the audio device is in use by another program";
            break;
        case AUDCLNT_E_SERVICE_NOT_RUNNING:
            what = "the Windows audio service is not running";
            break;
        case AUDCLNT_E_UNSUPPORTED_FORMAT:
            what = "the audio format is not supported";
            break;
        case AUDCLNT_E_ENDPOINT_CREATE_FAILED:
            what = "the audio endpoint could not be created";
            break;
        case AUDCLNT_E_RESOURCES_INVALIDATED:
            what = "the audio resources were invalidated";
            break;
        default:
            break;
    }
    if (what) return format("{} (0x{:08X})", what, static_cast<std::uint32_t>(hr));
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return qv::os::os_error_text(HRESULT_CODE(hr));
    return format("audio error 0x{:08X}", static_cast<std::uint32_t>(hr));
}

std::unexpected<qv::base::Error> fail_hr(HRESULT hr) {
    return fail(hresult_text(hr));
}

// COM on the calling thread for as long as the object lives; a thread that has COM in
// another mode already keeps it.
class ComScope {
  public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        // CoInitializeEx also succeeds, with S_FALSE, where the thread already has COM in this
        // mode, and that call needs its own CoUninitialize. After a failure there must be none, or
        // it would undo the initialisation of someone else. Objects that hold interfaces have to
        // be declared after the scope, so that they are released before COM goes.
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT hr_;
};

// An interface pointer, released when it goes.
template <class T>
class Com {
  public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // A pointer already held is not released before it is overwritten, so each object may be
    // filled only once.
    T** out() { return &p_; }
    void** out_void() { return reinterpret_cast<void**>(&p_); }

  private:
    T* p_ = nullptr;
};

// Memory the audio engine hands out with CoTaskMemAlloc.
template <class T>
class TaskMem {
  public:
    TaskMem() = default;
    TaskMem(const TaskMem&) = delete;
    TaskMem& operator=(const TaskMem&) = delete;
    // CoTaskMemFree ignores null, so an object that was never filled needs no check.
    ~TaskMem() { CoTaskMemFree(p_); }
    T* get() const { return p_; }
    T** out() { return &p_; }

  private:
    T* p_ = nullptr;
};

Result<std::string> from_wide(const wchar_t* text) {
    // The text must not be null and must end in a terminator, because the view finds its length by
    // searching for one.
    return qv::base::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

Status make_enumerator(Com<IMMDeviceEnumerator>& enumerator) {
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                  __uuidof(IMMDeviceEnumerator), enumerator.out_void());
    if (FAILED(hr)) return fail_hr(hr);
    return {};
}

Result<std::string> friendly_name(IMMDevice* device) {
    Com<IPropertyStore> store;
    if (HRESULT hr = device->OpenPropertyStore(STGM_READ, store.out()); FAILED(hr)) return fail_hr(hr);
    PROPVARIANT value;
    // The value is made empty first, so that PropVariantClear below is valid even when GetValue
    // fails.
    PropVariantInit(&value);
    HRESULT hr = store->GetValue(friendly_name_key, &value);
    // This answer stands when the call succeeds but gives no string, as with a property the device
    // does not have.
    Result<std::string> name = fail("the device has no name");
    if (FAILED(hr)) {
        name = fail_hr(hr);
    } else if (value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
        name = from_wide(value.pwszVal);
    }
    // The name is already converted into a string of its own, so the block behind pwszVal can go
    // now.
    PropVariantClear(&value);
    return name;
}

// The mix format in our terms.
Result<InputConfig> read_mix_format(const WAVEFORMATEX& mix) {
    WORD tag = mix.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // The longer structure may be read only if the extra bytes are really there: it has 40
        // bytes against 18 for the plain one, so cbSize must be at least 22.
        if (mix.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
            return fail("the mix format is extensible but too short");
        }
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix);
        // On success this replaces the extensible tag with the plain one, so the choice below is
        // the same for both kinds of header.
        if (!sub_format_tag(extensible.SubFormat, tag)) return fail("the mix format's sub-format is unknown");
    }
    InputConfig config;
    config.channels = mix.nChannels;
    config.sample_rate = mix.nSamplesPerSec;
    // In an extensible format this is the size of the container, not the number of valid bits: 24
    // valid bits carried in 32 come out as I32.
    const WORD bits = mix.wBitsPerSample;
    if (tag == WAVE_FORMAT_PCM && bits == 8) {
        config.format = SampleFormat::U8;
    } else if (tag == WAVE_FORMAT_PCM && bits == 16) {
        config.format = SampleFormat::I16;
    } else if (tag == WAVE_FORMAT_PCM && bits == 24) {
        config.format = SampleFormat::I24;
    } else if (tag == WAVE_FORMAT_PCM && bits == 32) {
        config.format = SampleFormat::I32;
    } else if (tag == WAVE_FORMAT_PCM && bits == 64) {
        config.format = SampleFormat::I64;
    } else if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 32) {
        config.format = SampleFormat::F32;
    } else if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 64) {
        config.format = SampleFormat::F64;
    } else {
        return fail(
            format("the mix format (tag {}, {} bits) is not one of the known sample formats", tag, bits));
    }
    return config;
}

// The device's COM objects for one audio client, made on the calling thread.
struct Client {
    // Members go in reverse order, so the audio client is released before the device it came from.
    Com<IMMDevice> device;
    Com<IAudioClient> audio;
    TaskMem<WAVEFORMATEX> mix;
};

// The calling thread needs a ComScope that outlives the client. After a failure the client may be
// partly filled, and its members then release what they got.
Status open_client(const std::wstring& id, Client& client) {
    Com<IMMDeviceEnumerator> enumerator;
    if (Status s = make_enumerator(enumerator); !s) return s;
    if (HRESULT hr = enumerator->GetDevice(id.c_str(), client.device.out()); FAILED(hr)) return fail_hr(hr);
    if (HRESULT hr =
            client.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.audio.out_void());
        FAILED(hr)) {
        return fail_hr(hr);
    }
    if (HRESULT hr = client.audio->GetMixFormat(client.mix.out()); FAILED(hr)) return fail_hr(hr);
    return {};
}

// One stream: its thread initialises and owns the audio client, takes play and pause
// from the caller, and drains the capture buffer whenever the engine signals it.
class WasapiStream final : public InputStream {
  public:
    WasapiStream(std::wstring id, InputConfig config, InputBlockCallback data, StreamErrorCallback error)
        : id_(std::move(id)), config_(config), data_(std::move(data)), error_(std::move(error)) {}

    ~WasapiStream() override {
        if (worker_.joinable()) {
            (void)command(Command::quit);
            worker_.join();
        }
        // The worker waits on this event, so it may be closed only after the join.
        if (wake_) CloseHandle(wake_);
    }

    // Starts the thread and waits until the audio client is set up, or why it is not.
    Status open() {
        // The event resets itself after one wait, and a signal set while the thread is busy stays
        // until its next wait, so no command is missed.
        wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!wake_) return fail(qv::os::last_os_error());
        try {
            worker_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            return fail(e.code().message());
        }
        std::unique_lock lock(mutex_);
        // The worker may have answered before this wait begins; the predicate finds that reply
        // without a new notification.
        answered_.wait(lock, [&] { return reply_.has_value(); });
        Status opened = std::move(*reply_);
        reply_.reset();
        return opened;
    }

    Status play() override { return command(Command::play); }
    Status pause() override { return command(Command::pause); }

  private:
    enum class Command { none, play, pause, quit };

    // Hands one command to the worker and blocks until it has replied. There is one slot for the
    // command and one for the reply, so callers must take turns. A call from the data or error
    // callback would wait forever, because those run on the very thread that has to answer.
    Status command(Command what) {
        std::unique_lock lock(mutex_);
        if (!running_) return fail("the stream has ended");
        // The mutex stays held until the wait releases it, so the worker cannot take the command
        // before the caller is ready for the reply.
        pending_ = what;
        SetEvent(wake_);
        answered_.wait(lock, [&] { return reply_.has_value(); });
        Status done = std::move(*reply_);
        reply_.reset();
        return done;
    }

    void answer(Status status) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(status);
        answered_.notify_all();
    }

    void run() {
        ComScope com;
        // The order of these locals matters: the capture client goes first, then the audio client
        // and device, and COM last.
        Client client;
        Com<IAudioCaptureClient> capture;
        HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        Status setup = set_up(client, capture, ready);
        {
            std::lock_guard lock(mutex_);
            // This is set before the answer, so that a play right after open finds the stream
            // running. If setup failed, the loop below ends on its first pass, before it can wait
            // on an event that may be null.
            running_ = setup.has_value();
        }
        answer(std::move(setup));
        bool playing = false;
        bool broken = false;
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (!running_) break;
            }
            HANDLE handles[] = {wake_, ready};
            // Which handle woke the thread is not looked at: the pending command and the capture
            // buffer are both checked on each pass. While playing, the wait ends after 100 ms at
            // the latest, so a device that has stopped signalling is still asked for data and its
            // error is seen. When paused, only an event wakes the thread.
            WaitForMultipleObjects(2, handles, FALSE, playing ? 100 : INFINITE);
            Command what = take_command();
            if (what == Command::play) {
                HRESULT hr = client.audio->Start();
                playing = SUCCEEDED(hr);
                answer(playing ? Status() : fail_hr(hr));
            } else if (what == Command::pause) {
                HRESULT hr = client.audio->Stop();
                playing = false;
                // Once the device has failed, an error from Stop is expected, so pausing still
                // counts as done.
                answer(SUCCEEDED(hr) || broken ? Status() : fail_hr(hr));
            } else if (what == Command::quit) {
                if (playing) client.audio->Stop();
                // The end of the stream and the reply are set under one lock, so a later command
                // is refused and not left waiting. Calling answer here would lock the same mutex
                // twice.
                std::lock_guard lock(mutex_);
                running_ = false;
                reply_ = Status();
                answered_.notify_all();
                break;
            }
            if (playing && !broken) {
                if (HRESULT hr = drain(capture.get()); FAILED(hr)) {
                    // The engine gives nothing more once a device is gone; one report.
                    broken = true;
                    // The callback runs on this thread with the mutex free. The loop goes on
                    // afterwards, so pause and quit are still answered.
                    if (error_) error_(hresult_text(hr));
                }
            }
        }
        if (ready) CloseHandle(ready);
    }

    Command take_command() {
        std::lock_guard lock(mutex_);
        // Emptying the slot makes each command run once; a wake-up by the engine or the timeout
        // finds none.
        return std::exchange(pending_, Command::none);
    }

    Status set_up(Client& client, Com<IAudioCaptureClient>& capture, HANDLE ready) {
        if (!ready) return fail(qv::os::last_os_error());
        if (Status s = open_client(id_, client); !s) return s;
        auto mix = read_mix_format(*client.mix.get());
        if (!mix) return std::unexpected(mix.error());
        // The stream does no conversion, so a config read earlier no longer fits if the device's
        // mix format has changed since.
        if (*mix != config_) return fail("the stream's format is not the device's mix format");
        // The callback's sample type sets how many bytes deliver_as copies for each sample, so it
        // has to match the format.
        if (callback_format(data_) != config_.format)
            return fail("the data callback does not take the format");
        // With zero for the duration and the period, the engine chooses the buffer size. The calls
        // after this need an initialised client, and the event must be set before Start, or Start
        // fails.
        HRESULT hr = client.audio->Initialize(
            AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST, 0, 0,
            client.mix.get(), nullptr);
        if (FAILED(hr)) return fail_hr(hr);
        if (hr = client.audio->SetEventHandle(ready); FAILED(hr)) return fail_hr(hr);
        if (hr = client.audio->GetService(__uuidof(IAudioCaptureClient), capture.out_void()); FAILED(hr)) {
            return fail_hr(hr);
        }
        return {};
    }

    HRESULT drain(IAudioCaptureClient* capture) {
        // One signal can stand for several packets, so the buffer is read until it is empty.
        for (;;) {
            UINT32 packet = 0;
            if (HRESULT hr = capture->GetNextPacketSize(&packet); FAILED(hr)) return hr;
            if (packet == 0) return S_OK;
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            if (HRESULT hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr); FAILED(hr))
                return hr;
            // A frame holds one sample for each channel: 480 frames in stereo are 960 samples.
            // This must come before ReleaseBuffer, after which the data pointer is no longer
            // valid.
            deliver(data, static_cast<std::size_t>(frames) * (config_.channels == 0 ? 1 : config_.channels),
                    (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
            if (HRESULT hr = capture->ReleaseBuffer(frames); FAILED(hr)) return hr;
        }
    }

    // Copies the packet into a buffer of its sample type (the engine's memory is bytes)
    // and hands it to the data callback; a packet marked silent is silence.
    void deliver(const BYTE* data, std::size_t samples, bool silent) {
        // The variant holds one callback type for each sample type, so the visit also picks the
        // Sample that deliver_as works with.
        std::visit([&](const auto& callback) { deliver_as(callback, data, samples, silent); }, data_);
    }

    template <class Sample>
    void deliver_as(const std::function<void(std::span<const Sample>)>& callback, const BYTE* data,
                    std::size_t samples, bool silent) {
        if (!callback) return;
        std::vector<Sample>& block = scratch<Sample>();
        block.resize(samples);
        if (silent) {
            // Unsigned samples are silent at the middle of their range.
            Sample zero =
                std::is_unsigned_v<Sample> ? static_cast<Sample>(1u << (8 * sizeof(Sample) - 1)) : Sample{};
            std::fill(block.begin(), block.end(), zero);
        } else if (samples > 0) {
            std::memcpy(block.data(), data, samples * sizeof(Sample));
        }
        // The block is reused for the next packet, so the callback must copy whatever it wants to
        // keep.
        callback(std::span<const Sample>(block));
    }

    template <class Sample>
    std::vector<Sample>& scratch() {
        // There is one buffer for each sample type and thread. As each stream delivers on its own
        // thread, streams never share one, and its capacity is kept, so packets of a usual size
        // need no new memory.
        static thread_local std::vector<Sample> buffer;
        return buffer;
    }

    const std::wstring id_;
    const InputConfig config_;
    InputBlockCallback data_;
    StreamErrorCallback error_;
    // Set before the worker starts and closed after it ends, so it is read without the mutex.
    HANDLE wake_ = nullptr;
    std::thread worker_;
    // Guards pending_, reply_ and running_, which the caller and the worker both use.
    std::mutex mutex_;
    std::condition_variable answered_;
    Command pending_ = Command::none;
    std::optional<Status> reply_;
    bool running_ = false;
};

// Holds only the id and the name, no COM objects, so a device can outlive the ComScope it was
// found under and be used from another thread. Each use opens the endpoint again by its id.
class WasapiDevice final : public CaptureDevice {
  public:
    WasapiDevice(std::wstring id, Result<std::string> name) : id_(std::move(id)), name_(std::move(name)) {}

    Result<std::string> name() const override { return name_; }

    Result<InputConfig> default_input_config() const override {
        ComScope com;
        Client client;
        if (Status s = open_client(id_, client); !s) return std::unexpected(s.error());
        // The format is read afresh on each call, so it follows changes made in the system's
        // settings.
        return read_mix_format(*client.mix.get());
    }

    Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                            InputBlockCallback data,
                                                            StreamErrorCallback error) override {
        auto stream = std::make_unique<WasapiStream>(id_, config, std::move(data), std::move(error));
        // On failure the stream is destroyed here, which also joins its thread. On success it is
        // set up but silent until play is called.
        if (Status s = stream->open(); !s) return std::unexpected(s.error());
        return std::unique_ptr<InputStream>(std::move(stream));
    }

  private:
    std::wstring id_;
    Result<std::string> name_;
};

// The device in our terms: its endpoint id, and its friendly name or why it has none.
std::shared_ptr<CaptureDevice> describe(IMMDevice* device) {
    TaskMem<wchar_t> id;
    // Without an id the device could not be opened later, so it is dropped. A missing name is no
    // such obstacle: the error is stored and comes out of name().
    if (FAILED(device->GetId(id.out())) || id.get() == nullptr) return nullptr;
    return std::make_shared<WasapiDevice>(std::wstring(id.get()), friendly_name(device));
}

class WasapiHost final : public AudioHost {
  public:
    std::shared_ptr<CaptureDevice> default_input_device() override {
        ComScope com;
        Com<IMMDeviceEnumerator> enumerator;
        if (!make_enumerator(enumerator)) return nullptr;
        Com<IMMDevice> device;
        // Having no default device and failing to ask for it both give null, so the caller cannot
        // tell them apart.
        if (FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.out()))) return nullptr;
        return describe(device.get());
    }

    Result<std::vector<std::shared_ptr<CaptureDevice>>> input_devices() override {
        ComScope com;
        Com<IMMDeviceEnumerator> enumerator;
        if (Status s = make_enumerator(enumerator); !s) return std::unexpected(s.error());
        Com<IMMDeviceCollection> collection;
        if (HRESULT hr = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.out());
            FAILED(hr)) {
            return fail_hr(hr);
        }
        UINT count = 0;
        if (HRESULT hr = collection->GetCount(&count); FAILED(hr)) return fail_hr(hr);
        std::vector<std::shared_ptr<CaptureDevice>> out;
        for (UINT i = 0; i < count; ++i) {
            // Declared inside the loop so that each turn fills an empty pointer and releases it at
            // the end.
            Com<IMMDevice> device;
            // A device that cannot be fetched is skipped without failing the list, which can
            // therefore be shorter than count. An empty list is a valid result.
            if (FAILED(collection->Item(i, device.out()))) continue;
            if (auto described = describe(device.get())) out.push_back(std::move(described));
        }
        return out;
    }
};

}  // namespace

std::shared_ptr<AudioHost> platform_audio_host() {
    // No COM call is made here; the host's methods set COM up themselves on whichever thread calls
    // them.
    return std::make_shared<WasapiHost>();
}

}  // namespace qv::dictation
