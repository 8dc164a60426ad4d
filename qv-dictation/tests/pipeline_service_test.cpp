// The dictation service over its fakes: missing models and their downloads, a dictation from
// press to outcome, presses while starting or busy, the recording limit, progress and partial
// text, blank and short recordings, failures, delivery by target, resets at every step, a
// poisoned lock, settings, transcribing and copying again, and the status report.

#include "pipeline_fixture.h"

#include "qv-base/json_writer.h"
#include "qv-base/log_capture.h"
#include "qv-base/path_text.h"
#include "qv-dictation/history_updates.h"

#include <thread>

namespace qv::dictation {
namespace {

using namespace std::chrono_literals;
using testing::ServiceFixture;

template <class T>
bool has(const std::vector<DictationEvent>& events) {
    for (const DictationEvent& e : events)
        if (std::holds_alternative<T>(e)) return true;
    return false;
}

// Gives the phases in the order they were sent, by the first word of their debug text. That drops
// details that differ from run to run, such as a start time; if there is no blank, find gives npos
// and the whole text is kept.
std::vector<std::string> state_names(const std::vector<DictationEvent>& events) {
    std::vector<std::string> out;
    for (const DictationEvent& e : events)
        if (auto* s = std::get_if<event::State>(&e)) {
            std::string text = debug_text(s->phase);
            out.push_back(text.substr(0, text.find(' ')));
        }
    return out;
}

TEST_F(ServiceFixture, RightAfterCreation) {
    make();
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
    EXPECT_FALSE(service->read_last_ready());
    EXPECT_TRUE(service->build_status_json()["last"].is_null());
}

// A press without its model file is refused before the microphone is opened. The refusal shows up
// as the returned error and as an Error state sent to the hooks, while the service's own phase
// stays idle, so the next press is possible at once.
TEST_F(ServiceFixture, MissingModelTextsMakeNoEntry) {
    struct Case {
        const char* name;
        std::string model;
        std::function<void(DownloadRegistry&)> before;
        std::string message;
        int downloads;
    };
    const Case cases[] = {
        {"catalogue model: its download starts", "base.en", [](DownloadRegistry&) {},
         "the speech model 'base.en' is not on this machine yet; it is downloading now, try again when it is "
         "done",
         1},
        {"another model being downloaded", "mine", [](DownloadRegistry& r) { r.begin("mine"); },
         "the speech model 'mine' is not on this machine yet; it is downloading now, try again when it is "
         "done",
         0},
        {"another model whose download failed", "mine",
         [](DownloadRegistry& r) {
             r.begin("mine");
             r.finish("mine", base::fail("curl: 404"));
         },
         "the speech model 'mine' is missing and its download failed: curl: 404", 0},
        {"nothing known", "mine", [](DownloadRegistry&) {}, "the speech model 'mine' is missing", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRegistry fresh;
        settings.dictation.model = c.model;
        make();
        // The registry belongs to the fixture and is handed to each service made here, so what a
        // case puts into it is what the press below finds.
        c.before(registry);
        base::Status started = service->start_recording(DictationTarget::Terminal);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, c.message);
        // hold_downloads makes the fixture start an empty thread for a download: the start is
        // counted, yet nothing is fetched and the registry goes on saying that the model is
        // downloading.
        EXPECT_EQ(spawned_count("model-download"), c.downloads);
        EXPECT_TRUE(list_entries(history()).empty());
        EXPECT_EQ(hooks->overlays, 0);
        EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
        EXPECT_EQ(hooks->shell_events().back(), DictationEvent(event::State{phase::Error{c.message}}));
        // Cases share the registry. A finish with success clears both a running download and an
        // earlier failure of "mine"; without it the last case would get the message of the one
        // before instead of the plain "is missing".
        registry.finish(c.model, std::string("done"));
        std::lock_guard g(spawn_mutex);
        // The count of download threads is compared per case, so it starts from nothing for the
        // next one.
        spawned.clear();
    }
}

// The first press marks base.en as downloading, and the held download thread never ends that. The
// second press must therefore find the mark and answer with the same message without spawning
// again.
TEST_F(ServiceFixture, ASecondPressDuringADownloadStartsNoSecondOne) {
    settings.dictation.model = "base.en";
    make();
    EXPECT_FALSE(service->start_recording(DictationTarget::Anywhere));
    base::Status again = service->start_recording(DictationTarget::Anywhere);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message.find("it is downloading now"), std::string::npos);
    EXPECT_EQ(spawned_count("model-download"), 1);
}

// With no thread to run the download, the press itself has to end it in the registry with the
// cause. Otherwise base.en would stay marked as downloading, and later presses would be told to
// wait for a download that nobody runs.
TEST_F(ServiceFixture, ARefusedDownloadThreadLeavesItsFailure) {
    settings.dictation.model = "base.en";
    refused.insert("model-download");
    make();
    base::Status first = service->start_recording(DictationTarget::Anywhere);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message,
              "the speech model 'base.en' is missing and its download failed: cannot start the download: "
              "refused for "
              "the test");
    EXPECT_EQ(registry.last_error("base.en"), "cannot start the download: refused for the test");
    EXPECT_FALSE(registry.is_downloading("base.en"));
}

TEST_F(ServiceFixture, APastedDictationFromPressToOutcome) {
    install_model();
    settings.dictation.cleanup = config::Cleanup::lite;
    settings.dictation.language = "en";
    // Traced through to the end: the blanks are trimmed, which gives the entry's raw text "um
    // hello there"; the lite cleanup then drops the "um", and "hello there" is what is delivered
    // and kept as text_normalized.
    engine->result->text = " um hello there ";
    engine->notices = {"first notice", "second notice"};
    auto* logs = base::capture_logs();
    ASSERT_NE(logs, nullptr);
    // Drops what was captured so far, so that the lines searched below come from this service and
    // its dictation.
    logs->take();
    make();
    Outcome o = dictate();
    std::vector<std::string> lines;
    for (const base::CapturedRecord& r : logs->take())
        lines.push_back(r.target + " " + r.message);
    // `start` has to open the line and `part` may stand anywhere in it. The times in between
    // differ from run to run and are left out of the comparison.
    auto logged = [&](std::string_view start, std::string_view part) {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("mark dictation.recording +", "ms"));
    EXPECT_TRUE(logged("mark dictation.stop +", "ms"));
    EXPECT_TRUE(logged("mark dictation.delivered +", "ms (stop to delivered Some("));
    EXPECT_TRUE(logged("qv_dictation dictation ", ": device=CPU · Test CPU backend= audio=0.0s decode=0ms"));
    // The outcome has room for one notice and takes the helper's first; the second one is looked
    // for in the log.
    EXPECT_TRUE(logged("qv_dictation::pipeline speech helper: second notice", ""));
    EXPECT_EQ(o.notice, "first notice");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, "hello there");
    EXPECT_EQ(o.delivered, "pasted");
    EXPECT_EQ(o.seconds, 3u);
    EXPECT_EQ(o.model, "test-model");
    EXPECT_EQ(o.device, "CPU · Test CPU");
    // The marks are optional, and the comparisons below read through them, so their presence is
    // checked first.
    EXPECT_TRUE(o.marks.stop && o.marks.stopped && o.marks.helper_ready && o.marks.result &&
                o.marks.delivered);
    EXPECT_LE(*o.marks.stop, *o.marks.stopped);
    EXPECT_LE(*o.marks.result, *o.marks.delivered);
    ASSERT_EQ(engine->transcriptions.size(), 1u);
    EXPECT_EQ(engine->transcriptions[0].id, 1u);
    EXPECT_EQ(engine->time_limits[0], std::chrono::seconds(300));
    EXPECT_EQ(engine->loads[0].model_id, "test-model");
    // max_minutes is left at its default here. The source is given 120 * 60 + 60 = 7260 seconds, a
    // minute more than 120 minutes, which leaves the service's own stop at the limit room to come
    // first.
    EXPECT_EQ(source->limits[0], 120u * 60u + 60u);
    ASSERT_EQ(deliverer->calls.size(), 1u);
    EXPECT_EQ(deliverer->calls[0].first, "hello there");
    EXPECT_TRUE(deliverer->calls[0].second.auto_paste);
    Entry e = only_entry();
    EXPECT_EQ(e.status, Status::done);
    EXPECT_EQ(e.text, "um hello there");
    EXPECT_EQ(e.text_normalized, "hello there");
    EXPECT_EQ(e.delivered, "pasted");
    EXPECT_EQ(e.device, "CPU · Test CPU");
    EXPECT_EQ(e.seconds, 3u);
    EXPECT_EQ(state_names(hooks->events()), (std::vector<std::string>{"Recording", "Busy", "Done"}));
    EXPECT_TRUE(has<event::HistoryChanged>(hooks->events()));
    EXPECT_EQ(cues->starts, 1);
    EXPECT_EQ(cues->stops, 1);
    EXPECT_EQ(service->read_last_ready()->why, "asked for the CPU");
    // Done is a state told to the hooks, not one the service stays in: its summary is idle again,
    // and a new press is accepted.
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
    // A second dictation takes the next request id; its origin is counted from the run's
    // first start, so it lies after the first one's.
    std::this_thread::sleep_for(20ms);
    Outcome next = dictate();
    EXPECT_EQ(engine->transcriptions[1].id, 2u);
    EXPECT_GE(next.marks.origin_ms, o.marks.origin_ms + 20);
    // An origin below an hour, 3,600,000 ms, shows that it is counted from within this run and not
    // from some distant epoch.
    EXPECT_LT(next.marks.origin_ms, 3'600'000u);
}

TEST_F(ServiceFixture, PressesWhileStartingAndWhileBusy) {
    install_model();
    make();
    source->start_gate.close();
    // start_recording returns only after the source has started, so with the gate closed it has to
    // run on a thread of its own while this one makes the other calls.
    std::thread press([&] { EXPECT_TRUE(service->start_recording(DictationTarget::Anywhere)); });
    ASSERT_TRUE(source->start_gate.wait_arrived());
    EXPECT_EQ(service->toggle_recording(DictationTarget::Anywhere).error().message,
              "the microphone is still starting");
    EXPECT_EQ(service->start_recording(DictationTarget::Anywhere).error().message, "not idle");
    // A default Value is null. While the microphone is starting, the status already says
    // "recording" but has no start time yet; the time appears once the source has started.
    EXPECT_EQ(service->build_status_json()["startedMs"], base::json::Value());
    EXPECT_EQ(*service->build_status_json()["phase"].as_string(), "recording");
    source->start_gate.open();
    press.join();
    EXPECT_TRUE(service->build_status_json()["startedMs"].is_u64());
    // Now the worker is held inside the transcription, which keeps the phase at Busy. Each call
    // has its own refusal: a toggle is "not idle", a stop is "not recording" and transcribing
    // again is "busy with a dictation".
    engine->transcribe_gate.close();
    ASSERT_TRUE(service->toggle_recording(DictationTarget::Anywhere));
    ASSERT_TRUE(engine->transcribe_gate.wait_arrived());
    EXPECT_EQ(service->toggle_recording(DictationTarget::Anywhere).error().message, "not idle");
    EXPECT_EQ(service->stop_recording().error().message, "not recording");
    EXPECT_EQ(service->transcribe_again("x").error().message, "busy with a dictation");
    engine->transcribe_gate.open();
    EXPECT_TRUE(hooks->wait_done_or_error());
}

TEST_F(ServiceFixture, StopAtTheLimitWarnsOnceThenStopsBeforeBusy) {
    install_model();
    settings.dictation.max_minutes = 2;
    settings.stt.idle_secs = 0;
    make();
    // A minute of 1000 ms makes the limit of 2 minutes 2 seconds of real time. Nobody calls stop
    // in this test: the service has to end the recording by itself.
    service->set_minute_length(1000ms);
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    ASSERT_TRUE(hooks->wait_done_or_error());
    std::vector<DictationEvent> events = hooks->shell_events();
    std::vector<DictationEvent> wanted_order;
    int warnings = 0;
    for (const DictationEvent& e : events) {
        if (auto* w = std::get_if<event::LimitWarning>(&e)) {
            ++warnings;
            EXPECT_EQ(w->limit_minutes, 2u);
            // Seconds and nanoseconds are added up in milliseconds. At most 500 ms may be left
            // when the warning comes, which is half of the shortened minute.
            EXPECT_LE(w->remaining_secs * 1000 + w->remaining_nanos / 1000000, 500u);
        }
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_GE(engine->pings, 1);  // stt.idle_secs 0: a ping every second
    ASSERT_GE(events.size(), 5u);
    // The start time is not known beforehand, so the expected event borrows it from the event
    // itself. What is checked is the kind: std::get throws if the first event is not a Recording
    // state.
    EXPECT_EQ(events[0],
              DictationEvent(event::State{phase::Recording{
                  std::get<phase::Recording>(std::get<event::State>(events[0]).phase).started_ms}}));
    EXPECT_TRUE(std::holds_alternative<event::LimitWarning>(events[1]));
    // The stop at the limit is announced before Busy, so whoever shows the events learns the
    // reason before the phase changes.
    EXPECT_EQ(events[2], DictationEvent(event::StoppedAtLimit{2}));
    EXPECT_EQ(events[3], DictationEvent(event::State{phase::Busy{}}));
    auto* done = std::get_if<phase::Done>(&std::get<event::State>(events.back()).phase);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->notice,
              "Stopped at the 2-minute limit; everything recorded up to there was transcribed.");
    EXPECT_EQ(only_entry().note, done->notice);
}

// The helper repeats itself: 0, 0, 10, 10, 55. Repeated percents are dropped, which leaves 0, 10,
// 55, and a recording of 30 seconds sends none of them.
TEST_F(ServiceFixture, ProgressOnlyForLongRecordingsOrOnceTextArrived) {
    install_model();
    engine->updates = {
        {std::nullopt, 0}, {std::nullopt, 0}, {std::nullopt, 10}, {std::nullopt, 10}, {std::nullopt, 55}};
    make();
    auto progress = [&] {
        std::vector<std::uint32_t> out;
        for (const DictationEvent& e : hooks->events())
            if (auto* p = std::get_if<event::Progress>(&e)) out.push_back(p->percent);
        return out;
    };
    source->recording.duration_ms = 30000;
    dictate();
    EXPECT_TRUE(progress().empty());
    source->recording.duration_ms = 150000;
    dictate();
    EXPECT_EQ(progress(), (std::vector<std::uint32_t>{0, 10, 55}));
    source->recording.duration_ms = 120000;  // two minutes on the dot count as long
    dictate();
    // The hooks keep the events of the earlier dictations, so the list holds both long ones. That
    // 0 follows 55 shows that the last percent is forgotten between two dictations.
    EXPECT_EQ(progress(), (std::vector<std::uint32_t>{0, 10, 55, 0, 10, 55}));
}

TEST_F(ServiceFixture, PartialTextsGoToTheEntryJoinedByBlanks) {
    install_model();
    // Two pieces of text arrive and then the helper fails. The pieces are joined with one blank to
    // "hello world" and kept in both the outcome and the entry, though the dictation counts as
    // failed.
    engine->updates = {{"hello", 40}, {"world", 80}};
    engine->result = base::fail("the speech helper did not answer in 300 s");
    make();
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    base::Result<Outcome> o = service->stop_and_wait(10s);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->ok);
    EXPECT_EQ(o->text, "hello world");
    EXPECT_EQ(o->error, "the speech helper did not answer in 300 s");
    EXPECT_EQ(o->delivered, "none");
    // Length and device stay unset in this failed outcome, even though the recording itself lasted
    // 3000 ms.
    EXPECT_EQ(o->seconds, 0u);
    EXPECT_FALSE(o->device);
    // A helper that failed to answer is killed, not kept for the next dictation.
    EXPECT_EQ(engine->kills, 1);
    Entry e = only_entry();
    EXPECT_EQ(e.status, Status::failed);
    EXPECT_EQ(e.text, "hello world");
    EXPECT_EQ(hooks->shell_events().back(), DictationEvent(event::State{phase::Error{*o->error}}));
}

TEST_F(ServiceFixture, BlankTranscriptsByTheRecordingsPeak) {
    install_model();
    // The helper's marker for silence counts as no text. The peak of the recording then decides:
    // from 0.001 upwards it is a good dictation with nothing to deliver, while at 0.0005 it is an
    // error that points to the microphone.
    engine->result->text = "[BLANK_AUDIO]";
    source->choice.notice =
        "the configured microphone 'USB' was not found — recording from the system default";
    make();
    source->recording.peak = 0.2f;
    Outcome heard = dictate();
    EXPECT_TRUE(heard.ok);
    EXPECT_EQ(heard.delivered, "nothing");
    EXPECT_EQ(heard.text, "");
    // Nothing was handed over, so that mark stays unset even though the dictation went well.
    EXPECT_FALSE(heard.marks.delivered);
    // The source's device notice is the entry's note.
    EXPECT_EQ(find_entry(history(), heard.id)->note,
              "the configured microphone 'USB' was not found — recording from the system default");
    source->recording.peak = 0.001f;  // the quietest level that still counts as heard
    EXPECT_EQ(dictate().delivered, "nothing");
    source->recording.peak = 0.0005f;
    Outcome silent = dictate();
    EXPECT_FALSE(silent.ok);
    // The notice about the device is added in brackets, because recording from another microphone
    // than the configured one may explain the silence.
    EXPECT_EQ(
        silent.error,
        "heard nothing — check your microphone (Windows: Settings > Privacy & security > Microphone must let "
        "desktop apps use it) (the configured microphone 'USB' was not found — recording from the system "
        "default)");
    EXPECT_TRUE(deliverer->calls.empty());
}

TEST_F(ServiceFixture, CpuRerunAtAFiveMinuteLimit) {
    install_model();
    settings.dictation.max_minutes = 5;
    engine->result->cpu_rerun = "vk out of memory";
    make();
    // The limit is thus reached after 5 * 100 = 500 ms. Two notices arise in this one dictation,
    // the stop at the limit and the change to the CPU; they are joined with a blank, the limit
    // first.
    service->set_minute_length(100ms);  // 5 "minutes" of 100 ms
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    ASSERT_TRUE(hooks->wait_done_or_error());
    std::vector<DictationEvent> events = hooks->shell_events();
    auto* done = std::get_if<phase::Done>(&std::get<event::State>(events.back()).phase);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->notice,
              "Stopped at the 5-minute limit; everything recorded up to there was transcribed. The GPU "
              "failed (vk out of memory); the CPU transcribed the same recording.");
    EXPECT_EQ(done->device, "CPU · Test CPU (after the GPU failed)");
}

TEST_F(ServiceFixture, ACaptureFailureIsANoticeAndTheAudioIsTranscribed) {
    install_model();
    source->recording.notice = "the microphone was unplugged";
    // Here the source itself says that it ran out of time, which has other words than the
    // service's stop at the minute limit. Its text comes before the capture's own notice, and
    // neither makes the dictation fail.
    source->recording.at_limit = true;
    make();
    Outcome o = dictate();
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.notice,
              "The recorder ran out of time and stopped capturing there; everything it captured was "
              "transcribed. the microphone was unplugged");
    EXPECT_EQ(only_entry().note, o.notice);
}

TEST_F(ServiceFixture, ShortRecordingsAndStopFailures) {
    install_model();
    make();
    // One millisecond below a tenth of a second. The recording is turned down before the helper is
    // asked, so no transcription is recorded.
    source->recording.duration_ms = 99;
    Outcome short_one = dictate();
    EXPECT_EQ(short_one.error, "heard nothing: the recording was under a tenth of a second");
    EXPECT_TRUE(engine->transcriptions.empty());
    EXPECT_EQ(only_entry().error, short_one.error);
    source->stop_error = "the capture thread is gone";
    Outcome failed = dictate();
    EXPECT_EQ(failed.error, "the capture thread is gone");
    // The mark for the stopped source is set only if the stop succeeds.
    EXPECT_FALSE(failed.marks.stopped);
}

TEST_F(ServiceFixture, LoadFailuresEndTheDictation) {
    install_model();
    engine->ready = base::fail("the speech helper could not load the model: bad file");
    make();
    EXPECT_EQ(dictate().error, "the speech helper could not load the model: bad file");
    // The spawner looks at this set on each spawn, so a name added after make() still counts. This
    // time no load is even attempted, so the message differs from the helper's own and
    // helper_ready stays unset.
    refused.insert("stt-load");
    Outcome none = dictate();
    EXPECT_EQ(none.error, "the speech helper could not be started");
    EXPECT_FALSE(none.marks.helper_ready);
}

TEST_F(ServiceFixture, DeliveryByTarget) {
    install_model();
    hooks->context = "vim main.cpp";
    hooks->terminal = "pwsh 1";
    make();
    // The screen context goes in front of the text, on a line of its own, but only into the
    // terminal: the outcome keeps the bare transcript.
    Outcome typed = dictate(DictationTarget::TerminalAndEnter);
    EXPECT_EQ(typed.delivered, "terminal");
    EXPECT_EQ(typed.text, "hello there");
    ASSERT_EQ(hooks->typed.size(), 1u);
    EXPECT_EQ(hooks->typed[0], std::make_pair(std::string("vim main.cpp\nhello there"), true));
    EXPECT_EQ(hooks->overlays, 1);

    // An approval that takes the text ends the delivery there; the deliverer is not called,
    // although the target is Anywhere.
    hooks->approval = "approved: run tests";
    Outcome approved = dictate(DictationTarget::Anywhere);
    EXPECT_EQ(approved.delivered, "approval");
    EXPECT_TRUE(deliverer->calls.empty());
    hooks->approval.reset();

    hooks->terminal.reset();
    deliverer->answer = Delivered::Copied;
    // With no terminal to take it, the text falls back to the clipboard. The outcome is still not
    // ok, since the text did not reach its target.
    Outcome copied = dictate(DictationTarget::Terminal);
    EXPECT_FALSE(copied.ok);
    EXPECT_EQ(copied.delivered, "copied");
    EXPECT_EQ(copied.error, "there was no terminal to receive it; the text is on the clipboard");
    EXPECT_FALSE(deliverer->calls.back().second.auto_paste);
    // Restoring the old clipboard would take away the text that the message says is there.
    EXPECT_FALSE(deliverer->calls.back().second.restore_clipboard);
    EXPECT_EQ(list_entries(history()).front().delivered, "copied");

    deliverer->answer = base::fail("clipboard lock poisoned");
    Outcome none = dictate(DictationTarget::Terminal);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.delivered, "none");
    EXPECT_EQ(none.error,
              "there was no terminal to receive it, and the clipboard failed too (clipboard lock "
              "poisoned); the transcript is in History");
    // Both ways of delivery failed, and the entry still has the transcript, as the message
    // promises.
    Entry e = list_entries(history()).front();
    EXPECT_NE(e.delivered, "copied");
    EXPECT_EQ(e.text, "hello there");

    // For Anywhere the clipboard is no fallback but the way itself, so the message is the
    // deliverer's own error with a pointer to the History.
    Outcome anywhere = dictate(DictationTarget::Anywhere);
    EXPECT_EQ(anywhere.error, "clipboard lock poisoned (the transcript is in History)");
    EXPECT_EQ(anywhere.delivered, "none");
}

TEST_F(ServiceFixture, ARecoveryDuringTheTranscriptionWins) {
    install_model();
    make();
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    engine->transcribe_gate.close();
    base::Result<Outcome> waited;
    // stop_and_wait blocks while the transcription is held, so it waits on its own thread and the
    // recovery comes from this one.
    std::thread waiter([&] { waited = service->stop_and_wait(10s); });
    ASSERT_TRUE(engine->transcribe_gate.wait_arrived());
    std::size_t before = hooks->shell_events().size();
    base::json::Value answer = service->recover_dictation();
    EXPECT_EQ(*base::json::write(answer), R"({"ok":true,"was":"Busy"})");
    Entry reset = only_entry();
    EXPECT_EQ(reset.status, Status::failed);
    EXPECT_EQ(reset.error, "the dictation was reset; press Transcribe again");
    // The overtaken worker now gets a good transcript. It must not use it: no event after the
    // recovery's Idle, no delivery, no change to the failed entry and no last outcome.
    engine->transcribe_gate.open();
    waiter.join();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message,
              "the dictation did not finish in time (it carries on in the background)");
    std::vector<DictationEvent> after = hooks->shell_events();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), DictationEvent(event::State{phase::Idle{}}));
    EXPECT_TRUE(deliverer->calls.empty());
    EXPECT_EQ(only_entry().status, Status::failed);
    EXPECT_EQ(only_entry().error, "the dictation was reset; press Transcribe again");
    EXPECT_EQ(engine->kills, 1);
    EXPECT_TRUE(service->build_status_json()["last"].is_null());
}

TEST_F(ServiceFixture, ARecoveryWhileTheWorkerStopsTheSourceLeavesNoEntryTranscribing) {
    install_model();
    make();
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    // Holds the worker one step earlier than the test above, inside the source's stop. The
    // recovery returns while the gate is still closed, so it does not wait for that stop.
    source->stop_gate.close();
    base::Result<Outcome> waited;
    std::thread waiter([&] { waited = service->stop_and_wait(10s); });
    ASSERT_TRUE(source->stop_gate.wait_arrived());
    EXPECT_EQ(*base::json::write(service->recover_dictation()), R"({"ok":true,"was":"Busy"})");
    EXPECT_EQ(only_entry().status, Status::failed);
    source->stop_gate.open();
    waiter.join();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message,
              "the dictation did not finish in time (it carries on in the background)");
    // When the stop returns, the worker would go on to the transcription. The entry must stay
    // failed with the recovery's text; one put back to transcribing would have nobody left to
    // finish it.
    Entry e = only_entry();
    EXPECT_EQ(e.status, Status::failed);
    EXPECT_EQ(e.error, "the dictation was reset; press Transcribe again");
    EXPECT_TRUE(deliverer->calls.empty());
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
}

// A stop of the audio source that never returns (a capture thread stuck in the audio
// driver) is left behind at the stop limit with one log line; the source is free again.
struct StuckStop : ServiceFixture {
    static constexpr const char* left_behind =
        "the audio source did not stop within 0.2 seconds: its capture is left behind, and the next "
        "recording starts without waiting for it";

    StuckStop() {
        // Set before make(), which hands the limit to the service. 200 ms is the "0.2 seconds" of
        // the messages.
        stop_limit = 200ms;
        install_model();
        make();
        source->stop_gate.close();
        logs->take();
    }
    // The stuck stops return at the end, so that nothing they hold outlives the test.
    ~StuckStop() override { source->stop_gate.open(); }

    // Runs `call` on a thread of its own; whether it returned within a few stop limits. A
    // call that did not is let go by the stops' return at the end of the test.
    bool returns_in_time(std::function<void()> call) {
        // Shared with the thread, because that one may still be running, and may set it, after
        // this function has given up and returned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        calls.emplace_back([call = std::move(call), done] {
            call();
            done->store(true);
        });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return done->load();
    }
    // Taking the records empties the capture, so a call counts the warnings since the previous
    // take. The comparison yields 0 or 1 and is added as a number.
    int stops_left_behind() {
        int n = 0;
        for (const base::CapturedRecord& r : logs->take())
            n += r.level == base::LogLevel::warn && r.message == left_behind;
        return n;
    }

    base::CapturingLogger* logs = base::capture_logs();
    // What the calls answered; they outlive the calls' threads.
    base::Result<Outcome> outcome;
    base::Status started;
    std::string recovered;
    // Declared last and so destroyed first: the threads are joined while the answers above, which
    // they write to, still exist.
    std::vector<std::jthread> calls;  // joined after the destructor let the stops return
};

TEST_F(StuckStop, TheDictationEndsWithTheCauseAndTheNextPressWorks) {
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    ASSERT_TRUE(returns_in_time([&] { outcome = service->stop_and_wait(10s); }));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->error,
              "the microphone did not stop within 0.2 seconds — its audio driver may be stuck; the next "
              "dictation starts without it");
    EXPECT_EQ(only_entry().status, Status::failed);
    EXPECT_EQ(stops_left_behind(), 1);
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);

    // The first stop still hangs; a press opens the microphone again all the same.
    ASSERT_TRUE(returns_in_time([&] { started = service->start_recording(DictationTarget::Anywhere); }));
    EXPECT_TRUE(started) << started.error().message;
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::recording);
    EXPECT_EQ(source->started.size(), 2u);
    // The fake counts a stop after the gate has let it through, so 0 means that the first stop is
    // still hanging while the second recording runs.
    EXPECT_EQ(source->stops, 0);
}

TEST_F(StuckStop, ARecoveryAndThePressesAfterItWork) {
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    // Unlike stop_and_wait, this returns once the worker is under way, so the same thread can go
    // on to the recovery.
    ASSERT_TRUE(service->stop_recording());
    ASSERT_TRUE(source->stop_gate.wait_arrived());
    EXPECT_EQ(*base::json::write(service->recover_dictation()), R"({"ok":true,"was":"Busy"})");

    // The press comes while the worker's stop hangs: it waits for that stop's limit, no more.
    ASSERT_TRUE(returns_in_time([&] { started = service->start_recording(DictationTarget::Anywhere); }));
    EXPECT_TRUE(started) << started.error().message;
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::recording);

    // The recovery stops that recording, whose stop hangs too: it is left behind as well.
    ASSERT_TRUE(returns_in_time([&] { recovered = *base::json::write(service->recover_dictation()); }));
    EXPECT_EQ(recovered, R"({"ok":true,"was":"Recording"})");
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
    // One for each stop that hung: the first worker's and the one made by the recovery.
    EXPECT_EQ(stops_left_behind(), 2);

    ASSERT_TRUE(returns_in_time([&] { started = service->start_recording(DictationTarget::Anywhere); }));
    EXPECT_TRUE(started) << started.error().message;
    EXPECT_EQ(source->started.size(), 3u);
}

// The stop writes the recording's WAV file, which takes longer the longer the recording:
// a long one is given time for it on top of the stop limit, and is not left behind.
TEST_F(StuckStop, ALongRecordingIsGivenTimeToWriteItsFile) {
    service->set_minute_length(10ms);  // 20 "minutes" add 4 s to the limit of 0.2 s
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    // 200 ms at 10 ms a minute are 20 minutes, so each minute recorded is worth another 0.2 s and
    // the stop may take 4.2 s in all.
    std::this_thread::sleep_for(200ms);
    // The stop takes a second: past the limit of a short recording, within this one's.
    std::jthread driver([this] {
        std::this_thread::sleep_for(1s);
        source->stop_gate.open();
    });
    outcome = service->stop_and_wait(10s);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->ok) << outcome->error.value_or("");
    EXPECT_EQ(source->stops, 1);
    EXPECT_EQ(stops_left_behind(), 0);
}

TEST_F(ServiceFixture, ARecoveryWhileStartingLeavesTheEntryFailed) {
    install_model();
    make();
    // The press is held inside the source's start, so the recovery finds a dictation that has an
    // entry but no running recording yet.
    source->start_gate.close();
    base::Status started;
    std::thread press([&] { started = service->start_recording(DictationTarget::Anywhere); });
    ASSERT_TRUE(source->start_gate.wait_arrived());
    EXPECT_EQ(*base::json::write(service->recover_dictation()), R"({"ok":true,"was":"Starting"})");
    source->start_gate.open();
    press.join();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "the dictation was reset while it was starting");
    EXPECT_EQ(only_entry().status, Status::failed);
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
    // The start stops the capture it opened itself; the recovery does not wait for it.
    EXPECT_EQ(source->stops, 1);
    EXPECT_FALSE(source->capturing);
}

// One press, one recording: whatever a reset left behind stops only its own capture.
TEST_F(ServiceFixture, AStartThatARecoveryOvertookNeverStopsTheNextPress) {
    install_model();
    make();
    // The first press has opened the microphone and is held before it takes Recording.
    hold_spawn_of = "stt-load";
    base::Status first_start;
    std::thread first_press([&] { first_start = service->start_recording(DictationTarget::Anywhere); });
    ASSERT_TRUE(held_spawn.wait_arrived());
    const std::filesystem::path first = source->started.back();
    EXPECT_EQ(*base::json::write(service->recover_dictation()), R"({"ok":true,"was":"Starting"})");
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    const std::filesystem::path second = source->started.back();
    held_spawn.open();
    first_press.join();
    ASSERT_FALSE(first_start);
    EXPECT_EQ(first_start.error().message, "the dictation was reset while it was starting");

    // The fake's stop ends whatever is capturing at that moment. Had the released first press
    // called it, `second` would be among the ended captures and `capturing` would be empty.
    EXPECT_EQ(source->capturing, second);
    EXPECT_EQ(source->ended, std::vector<std::filesystem::path>{first});
    base::Result<Outcome> outcome = service->stop_and_wait(10s);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(source->ended, (std::vector<std::filesystem::path>{first, second}));
}

TEST_F(ServiceFixture, AWorkerThatARecoveryOvertookNeverStopsTheNextPress) {
    install_model();
    make();
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    const std::filesystem::path first = source->started.back();
    // The stop's worker has not come to the microphone yet.
    hold_body_of = "dictation";
    ASSERT_TRUE(service->stop_recording());
    ASSERT_TRUE(held_body.wait_arrived());
    EXPECT_EQ(*base::json::write(service->recover_dictation()), R"({"ok":true,"was":"Busy"})");
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    const std::filesystem::path second = source->started.back();
    held_body.open();
    // The old worker has to be through before the checks; otherwise they could pass simply because
    // it had not yet come to its stop.
    ASSERT_TRUE(threads_ended());

    EXPECT_EQ(source->capturing, second);
    EXPECT_EQ(source->ended, std::vector<std::filesystem::path>{first});
    // The old worker must leave the phase alone too, or the second recording could not be stopped
    // below.
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::recording);
    base::Result<Outcome> outcome = service->stop_and_wait(10s);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(source->ended, (std::vector<std::filesystem::path>{first, second}));
}

TEST_F(ServiceFixture, AStartThatFailsAfterARecoveryLeavesThePhaseAndEventsToIt) {
    install_model();
    source->start_error = "the microphone could not be opened: busy";
    make();
    source->start_gate.close();
    base::Status started;
    std::thread press([&] { started = service->start_recording(DictationTarget::Anywhere); });
    ASSERT_TRUE(source->start_gate.wait_arrived());
    EXPECT_EQ(*base::json::write(service->recover_dictation()), R"({"ok":true,"was":"Starting"})");
    source->start_gate.open();
    press.join();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "the microphone could not be opened: busy");
    // The entry belongs to the failed start and takes its cause; the phase and the events belong
    // to the recovery by now.
    EXPECT_EQ(only_entry().error, "the microphone could not be opened: busy");
    // The recovery's Idle is the last word, not the stale start's Error.
    EXPECT_EQ(hooks->shell_events().back(), DictationEvent(event::State{phase::Idle{}}));
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
}

// A recovery is not skipped when there is nothing to reset: the helper is killed and an Idle state
// is sent all the same, so a display that shows something else is put right.
TEST_F(ServiceFixture, RecoveryWhileIdleStillKillsTheHelper) {
    make();
    EXPECT_EQ(*base::json::write(service->recover_dictation()), R"({"ok":true,"was":"Idle"})");
    EXPECT_EQ(engine->kills, 1);
    EXPECT_EQ(hooks->shell_events().back(), DictationEvent(event::State{phase::Idle{}}));
}

TEST_F(ServiceFixture, ARefusedWorkerClosesTheMicrophoneAndEndsTheDictation) {
    install_model();
    refused.insert("dictation");
    make();
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    auto stopped = service->stop_recording();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "cannot start the dictation worker: refused for the test");
    // Stopping the source is the worker's task. With no worker, stop_recording has to do it
    // itself, or the microphone would stay open with no dictation to end it.
    EXPECT_EQ(source->stops, 1);
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
    Entry e = only_entry();
    EXPECT_EQ(e.status, Status::failed);
    EXPECT_EQ(e.error, stopped.error().message);
    EXPECT_EQ(hooks->shell_events().back(),
              DictationEvent(event::State{phase::Error{stopped.error().message}}));
}

// The history entry exists before the source is started. A microphone that does not open must
// therefore mark the entry with the cause and give the phase back, so that the next press is not
// refused.
TEST_F(ServiceFixture, AFailedSourceStartMarksTheEntry) {
    install_model();
    source->start_error = "the microphone could not be opened: busy";
    make();
    base::Status started = service->start_recording(DictationTarget::Anywhere);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "the microphone could not be opened: busy");
    EXPECT_EQ(only_entry().error, "the microphone could not be opened: busy");
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
}

TEST_F(ServiceFixture, PoisonedDictationLockAnswers) {
    install_model();
    make();
    // Calls that can return an error give the lock's message, and transcribe_again does so before
    // it looks for the entry "x". Those that cannot fall back to an answer: idle, no ready engine,
    // and superseded, which tells a worker to give up.
    service->poison_dictation_lock();
    EXPECT_EQ(service->start_recording(DictationTarget::Anywhere).error().message, "dictation lock poisoned");
    EXPECT_EQ(service->stop_recording().error().message, "dictation lock poisoned");
    EXPECT_EQ(service->stop_and_wait(1s).error().message, "dictation lock poisoned");
    EXPECT_EQ(service->transcribe_again("x").error().message, "dictation lock poisoned");
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
    EXPECT_FALSE(service->read_last_ready());
    EXPECT_TRUE(service->is_superseded(0));
    // A recovery takes the lock all the same.
    EXPECT_EQ(*base::json::write(service->recover_dictation()), R"({"ok":true,"was":"Idle"})");
}

// A dictation keeps the model it was started with: the change arrives while it records, and it
// still ends with "test-model". Both models are installed, so neither press is refused for a
// missing file.
TEST_F(ServiceFixture, SettingsReachTheNextDictationOnly) {
    install_model();
    install_model("other");
    settings.models.extra_dirs = {"/x/one", "/x/two"};
    make();
    ModelLocations l = service->model_locations();
    EXPECT_EQ(l.models_dir, config::models_dir(dirs));
    EXPECT_EQ(l.extra_dirs, (std::vector<std::filesystem::path>{"/x/one", "/x/two"}));
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    config::Settings changed = settings;
    changed.dictation.model = "other";
    service->apply_dictation_settings(changed);
    EXPECT_EQ(service->stop_and_wait(10s)->model, "test-model");
    EXPECT_EQ(dictate().model, "other");
}

TEST_F(ServiceFixture, ModelIdFromTheSettingsOrTheRecommendation) {
    make();
    config::Settings s = settings;
    // Blanks alone count as no model, so the recommendation decides.
    s.dictation.model = "  ";
    // The same facts that the fixture gives the service in make(); with others the two
    // recommendations could differ.
    MachineFacts facts{4, 8000, true};
    std::string english = recommend_model(facts, std::nullopt, false).model_id;
    std::string multi = recommend_model(facts, std::nullopt, true).model_id;
    // If both were the same, the table below would pass even if the language were ignored.
    ASSERT_NE(english, multi);
    // An empty language, "en" and "auto" lead to the English model, with blanks around the word
    // ignored. Case does matter: "EN" is not taken for "en" and gets the multilingual one.
    const std::pair<const char*, std::string> cases[] = {
        {"", english}, {"en", english}, {" auto ", english}, {"de", multi}, {"EN", multi}};
    for (const auto& [language, id] : cases) {
        s.dictation.language = language;
        EXPECT_EQ(service->resolve_model_id(s), id) << language;
    }
    s.dictation.model = " mine ";
    // A model that is set is returned as it stands, blanks included; trimming is used only to tell
    // whether there is one.
    EXPECT_EQ(service->resolve_model_id(s), " mine ");
}

TEST_F(ServiceFixture, MinuteLength) {
    make();
    service->set_minute_length(1500ms);
    EXPECT_EQ(service->minute_ms(), 1500u);
    // 400 microseconds would be cut to 0 ms, and a minute of 0 would make any limit in minutes
    // zero; the length is kept at 1 ms or more.
    service->set_minute_length(std::chrono::microseconds(400));
    EXPECT_EQ(service->minute_ms(), 1u);
}

TEST_F(ServiceFixture, TranscribeAgainRebuildsTheWavFromItsRawCapture) {
    install_model();
    settings.dictation.cleanup = config::Cleanup::lite;
    settings.dictation.language = "en";
    engine->result->text = " um again ";
    make();
    NewEntry entry = add_entry(history(), 25);
    std::filesystem::path raw = raw_capture_path(entry.audio_path);
    // Only the raw capture is written, not the WAV. The call has to build the WAV from it first,
    // which is why the file exists afterwards and is the one the helper is given.
    qv::testing::write_file(raw, std::string(32000, '\x01'));
    ASSERT_TRUE(mark_entry_failed(history(), entry.id, "old"));
    base::Result<std::string> text = service->transcribe_again(entry.id);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "again");
    EXPECT_TRUE(std::filesystem::exists(entry.audio_path));
    ASSERT_EQ(engine->transcriptions.size(), 1u);
    EXPECT_EQ(engine->transcriptions[0].wav, base::path_text(entry.audio_path));
    EXPECT_EQ(engine->time_limits[0], std::chrono::seconds(300));
    Entry e = only_entry();
    EXPECT_EQ(e.status, Status::done);
    EXPECT_EQ(e.text, "um again");
    EXPECT_EQ(e.text_normalized, "again");
    // The failure "old" from before is cleared along with the new text.
    EXPECT_FALSE(e.error);
    // Transcribing again ends in Idle and not in Done, as there is no outcome to deliver.
    EXPECT_EQ(state_names(hooks->events()), (std::vector<std::string>{"Busy", "Idle"}));
    EXPECT_EQ(service->dictation_phase(), PhaseSummary::idle);
}

TEST_F(ServiceFixture, TranscribeAgainFailures) {
    install_model();
    make();
    EXPECT_EQ(service->transcribe_again("nope").error().message, "no such history entry");
    NewEntry entry = add_entry(history(), 25);
    EXPECT_EQ(service->transcribe_again(entry.id).error().message,
              "the audio for this entry is no longer on disk");
    // Four bytes are enough, since the fake helper does not read the file; it only has to exist.
    qv::testing::write_file(entry.audio_path, "RIFF");
    engine->result->text = "[BLANK_AUDIO]";
    EXPECT_EQ(service->transcribe_again(entry.id).error().message, "still heard nothing in this recording");
    // The second try replaces the entry's error with its own.
    EXPECT_EQ(only_entry().error, "still heard nothing in this recording");
    engine->result = base::fail("the speech helper left");
    EXPECT_EQ(service->transcribe_again(entry.id).error().message, "the speech helper left");
    // Still one kill after three failures in which the service ran: the missing audio and the
    // blank transcript leave the helper alone, and only its own failure ends it.
    EXPECT_EQ(engine->kills, 1);
    std::filesystem::remove(config::models_dir(dirs) / "ggml-test-model.bin");
    EXPECT_EQ(service->transcribe_again(entry.id).error().message,
              "the speech model 'test-model' is not on this machine");
}

// The history file is on disk and may name anything: only a full path or a bare name in
// the audio folder is a recording, and a bare name is read as UTF-8 on every system.
TEST_F(ServiceFixture, TranscribeAgainFollowsOnlyTheStoresOwnNames) {
    install_model();
    make();
    NewEntry entry = add_entry(history(), 25);
    // Rewrites the stored entry's audio name, as if the file on disk had been changed. An ASSERT
    // in here leaves only the lambda, and the test goes on.
    auto name_audio = [&](const std::string& audio) {
        std::vector<Entry> entries = load_history(history());
        ASSERT_EQ(entries.size(), 1u);
        entries[0].audio = audio;
        ASSERT_TRUE(save_history(history(), entries));
    };

    name_audio("../x.wav");
    // The file that the name leads to does exist, so the refusal below comes from the name and not
    // from a missing file.
    qv::testing::write_file(history().audio_dir() / ".." / "x.wav", "RIFF");
    EXPECT_EQ(service->transcribe_again(entry.id).error().message,
              "the audio for this entry is no longer on disk");
    EXPECT_TRUE(engine->transcriptions.empty());

    const std::string name = "déjà-日.wav";
    name_audio(name);
    // Converted from UTF-8 explicitly, because a path made from a plain std::string is read in the
    // system's own encoding on Windows.
    const std::filesystem::path wav = history().audio_dir() / base::path_from_utf8(name);
    qv::testing::write_file(wav, "RIFF");
    engine->result->text = "again";
    base::Result<std::string> text = service->transcribe_again(entry.id);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "again");
    ASSERT_EQ(engine->transcriptions.size(), 1u);
    EXPECT_EQ(engine->transcriptions[0].wav, base::path_text(wav));
}

TEST_F(ServiceFixture, CopyEntryRawOrCleaned) {
    make();
    NewEntry entry = add_entry(history(), 25);
    // The entry exists but has not been transcribed, which is a different refusal from an unknown
    // id.
    EXPECT_EQ(service->copy_entry(entry.id, true, false).error().message, "this entry has no transcript yet");
    EXPECT_EQ(service->copy_entry("nope", true, false).error().message, "no such history entry");
    ASSERT_TRUE(mark_entry_transcribed(history(), entry.id, "um so yes", std::nullopt));
    ASSERT_TRUE(set_entry_cleaned_text(history(), entry.id, "so yes"));
    deliverer->answer = Delivered::Copied;
    // The second argument chooses the text: false gives the raw "um so yes", true the cleaned "so
    // yes". With the third one true, the deliverer is asked not to paste.
    EXPECT_EQ(*service->copy_entry(entry.id, false, true), "copied");
    EXPECT_EQ(deliverer->calls.back().first, "um so yes");
    EXPECT_FALSE(deliverer->calls.back().second.auto_paste);
    deliverer->answer = Delivered::Pasted;
    EXPECT_EQ(*service->copy_entry(entry.id, true, false), "pasted");
    EXPECT_EQ(deliverer->calls.back().first, "so yes");
    deliverer->answer = base::fail("delivery lock poisoned");
    EXPECT_EQ(service->copy_entry(entry.id, true, false).error().message, "delivery lock poisoned");
}

TEST_F(ServiceFixture, StatusReportGolden) {
    install_model();
    engine->pid = 4242;
    make();
    base::json::Value before = service->build_status_json();
    before.set("engine", before["engine"]);  // unchanged; keeps the order
    // Whether the model is ready is checked in the background, so the first report may hold null
    // or a value. Setting it to null here keeps the comparison independent of that timing.
    base::json::Value engine_part = before["engine"];
    engine_part.set("modelReady", nullptr);  // the first check may answer late
    before.set("engine", engine_part);
    EXPECT_EQ(
        *base::json::write(before),
        R"({"phase":"idle","startedMs":null,"last":null,"engine":{"model":"test-model","modelReady":null,)"
        R"("device":null,"why":null,"helperPid":4242},"port":7423})");
    // The load during this dictation supplies the device and the reason, which were null before.
    dictate();
    base::json::Value after = service->build_status_json();
    EXPECT_EQ(*base::json::write(after["engine"]["device"]), R"("CPU · Test CPU")");
    EXPECT_EQ(*base::json::write(after["engine"]["why"]), R"("asked for the CPU")");
    EXPECT_TRUE(after["last"]["ok"].get_bool());
    // Waits at most 50 * 20 ms = 1 second for the background check to answer; if it does not, the
    // comparison below fails instead of the test hanging.
    for (int i = 0; i < 50 && !service->build_status_json()["engine"]["modelReady"].is_bool(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(service->build_status_json()["engine"]["modelReady"], base::json::Value(true));
}

}  // namespace
}  // namespace qv::dictation
