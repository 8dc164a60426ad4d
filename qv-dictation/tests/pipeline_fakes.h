/*
 * Lets a test drive the dictation service without a microphone, a speech helper, sounds or a
 * clipboard. Each fake implements one of the service's interfaces: its calls note what they were
 * given and answer from public fields that the test sets beforehand. Starting and stopping the
 * source, loading the model and transcribing pass a Gate first, so a test can close it, wait until
 * the service has arrived there, act in between and open it again. The hooks keep the events they
 * are sent, and a test can wait for a phase among them.
 */
#pragma once
// Stand-ins for the dictation service's tables, each recording what it was asked and
// answering what the test set, with gates that hold a call until the test opens them.

#include "qv-dictation/pipeline.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace qv::dictation::testing {

// Holds callers until opened; tells the test when one arrived.
class Gate {
  public:
    // Open by default, so a gate holds nobody until a test closes it; arrivals are counted either
    // way.
    explicit Gate(bool open = true) : open_(open) {}
    void close() {
        std::lock_guard g(m_);
        open_ = false;
    }
    void open() {
        std::lock_guard g(m_);
        open_ = true;
        cv_.notify_all();
    }
    // The arrival is counted before the wait, so wait_arrived sees a caller that is still held.
    // Both kinds of waiter share one condition variable, hence notify_all here and in open().
    void pass() {
        std::unique_lock g(m_);
        ++arrived_;
        cv_.notify_all();
        cv_.wait(g, [&] { return open_; });
    }
    // The count is not reset, so an arrival from an earlier call satisfies this at once; to wait
    // for a second caller, pass 2. False means that the limit ran out first.
    bool wait_arrived(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock g(m_);
        return cv_.wait_for(g, limit, [&] { return arrived_ >= count; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_;
    int arrived_ = 0;
};

class FakeHooks final : public DictationHooks {
  public:
    std::optional<std::string> terminal;  // the label a terminal answers, none: no terminal
    std::optional<std::string> approval;
    std::optional<std::string> context;
    std::vector<std::pair<std::string, bool>> typed;
    int overlays = 0;

    void notify(DictationEvent e) override {
        std::lock_guard g(m_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    // The text is recorded even when `terminal` is empty and the answer says that there was none.
    std::optional<std::string> type_into_terminal(const std::string& text, bool enter) override {
        std::lock_guard g(m_);
        typed.emplace_back(text, enter);
        return terminal;
    }
    void show_overlay() override { ++overlays; }
    std::optional<std::string> capture_screen_context() override { return context; }
    std::optional<std::string> answer_approval(const std::string&) override { return approval; }

    std::vector<DictationEvent> events() {
        std::lock_guard g(m_);
        return events_;
    }
    // The events other than HistoryChanged.
    std::vector<DictationEvent> shell_events() {
        std::vector<DictationEvent> out;
        // events() returns a copy, which lives as long as the loop, so moving out of it leaves
        // events_ whole.
        for (DictationEvent& e : events())
            if (!std::holds_alternative<event::HistoryChanged>(e)) out.push_back(std::move(e));
        return out;
    }
    // Waits for a State event that satisfies `want`.
    bool wait_state(const std::function<bool(const DictationPhase&)>& want,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Searches everything recorded so far, so a state sent before the call counts, even one
        // from an earlier dictation. `want` runs with the mutex held and must not call events() or
        // notify().
        std::unique_lock g(m_);
        return cv_.wait_for(g, limit, [&] {
            for (const DictationEvent& e : events_)
                if (auto* s = std::get_if<event::State>(&e); s && want(s->phase)) return true;
            return false;
        });
    }
    bool wait_done_or_error() {
        return wait_state([](const DictationPhase& p) {
            return std::holds_alternative<phase::Done>(p) || std::holds_alternative<phase::Error>(p);
        });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<DictationEvent> events_;
};

class FakeSource final : public AudioSource {
  public:
    Gate start_gate;
    Gate stop_gate;
    std::optional<std::string> start_error;
    Recording recording{{}, std::nullopt, 3000, 0.1f, 0.5f, false};
    std::optional<std::string> stop_error;
    MicChoice choice;
    std::mutex m;
    std::vector<std::filesystem::path> started;
    std::vector<std::uint32_t> limits;
    int stops = 0;
    // The capture under way, as a microphone has one, and those that a stop ended.
    std::optional<std::filesystem::path> capturing;
    std::vector<std::filesystem::path> ended;

    base::Status start(const std::filesystem::path& wav, std::optional<MicPreference>,
                       std::uint32_t limit) override {
        // Passed before the lock is taken, so a held start blocks neither a stop nor a test that
        // locks `m`.
        start_gate.pass();
        std::lock_guard g(m);
        if (start_error) return base::fail(*start_error);
        started.push_back(wav);
        limits.push_back(limit);
        capturing = wav;
        return {};
    }
    base::Result<Recording> stop() override {
        stop_gate.pass();
        std::lock_guard g(m);
        ++stops;
        // The exchange leaves no capture, so a second stop cannot end the same one twice. It comes
        // before the error check: a stop that fails has still ended its capture.
        if (capturing) ended.push_back(*std::exchange(capturing, std::nullopt));
        if (stop_error) return base::fail(*stop_error);
        Recording r = recording;
        if (!started.empty()) r.wav = started.back();
        return r;
    }
    MicChoice device() override { return choice; }
};

class FakeCues final : public SoundCues {
  public:
    std::atomic<int> starts{0}, stops{0};
    void start_cue() override { ++starts; }
    void stop_cue() override { ++stops; }
};

class FakeEngine final : public SpeechEngine {
  public:
    Gate load_gate;
    Gate transcribe_gate;
    base::Result<stt::Ready> ready;
    base::Result<stt::TranscribeResult> result;
    // Played into the sink before the answer: a partial text (may be empty) and a percent.
    std::vector<std::pair<std::optional<std::string>, std::int32_t>> updates;
    std::vector<std::string> notices;
    std::mutex m;
    std::vector<stt::LoadParams> loads;
    std::vector<stt::TranscribeParams> transcriptions;
    std::vector<std::chrono::nanoseconds> time_limits;
    std::atomic<int> kills{0}, pings{0};
    std::optional<std::uint32_t> pid;

    // A model that loads on the CPU, and a transcript with blanks around it, so that a test
    // expecting "hello there" also checks the trimming.
    FakeEngine() {
        stt::Ready r;
        r.model_id = "test-model";
        r.device.name = "Test CPU";
        r.device.kind = stt::DeviceKind::cpu;
        r.why = "asked for the CPU";
        ready = r;
        stt::TranscribeResult t;
        t.text = " hello there ";
        t.device = r.device;
        result = t;
    }

    base::Result<stt::Ready> request(stt::LoadParams params) override {
        {
            std::lock_guard g(m);
            loads.push_back(std::move(params));
        }
        load_gate.pass();
        return ready;
    }
    base::Result<stt::TranscribeResult> transcribe(stt::TranscribeParams params,
                                                   std::chrono::nanoseconds limit,
                                                   TranscribeSink& sink) override {
        {
            std::lock_guard g(m);
            transcriptions.push_back(params);
            time_limits.push_back(limit);
        }
        transcribe_gate.pass();
        // Played even when `result` is an error, which is how a test gets partial text followed by
        // a failure.
        for (const auto& [text, pct] : updates) {
            if (text)
                sink.partial(*text, 0, 1, pct);
            else
                sink.progress(pct);
        }
        return result;
    }
    void kill() override { ++kills; }
    std::vector<std::string> take_notices() override {
        std::lock_guard g(m);
        // Handed over once; the next dictation finds the list empty.
        return std::exchange(notices, {});
    }
    void ping() override { ++pings; }
    std::optional<std::uint32_t> is_running() override { return pid; }
    void apply_settings(const config::Settings&) override {}
};

class FakeDeliverer final : public TextDeliverer {
  public:
    base::Result<Delivered> answer = Delivered::Pasted;
    std::mutex m;
    std::vector<std::pair<std::string, DeliverOptions>> calls;
    // Answers with the field whatever the options ask for: a test of copying sets Copied itself.
    base::Result<Delivered> deliver(const std::string& text, const DeliverOptions& options) override {
        std::lock_guard g(m);
        calls.emplace_back(text, options);
        return answer;
    }
};

}  // namespace qv::dictation::testing
