// The UI runtime's costs against plain C++ doing the same in the same run:
//   1. the wake latency of a UI task awaiting a channel that another thread sends on,
//      against a condition-variable hand-off between two plain threads (target: the
//      median at most 4x);
//   2. 100,000 entity updates that notify, against the same mutations through
//      std::function calls on states held in a hash map (target: at most 5x).
//
//   vela-runtime-bench [samples]

#include "vela/app.h"
#include "vela/application.h"
#include "vela/channel.h"
#include "vela/headless/headless_platform.h"
#include "vela/testing/test_app.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double median_us(std::vector<Clock::duration> samples) {
    std::sort(samples.begin(), samples.end());
    return std::chrono::duration<double, std::micro>(samples[samples.size() / 2]).count();
}

// Thread A stamps the time and wakes thread B through a condition variable; B reads
// the clock as soon as it runs.
std::vector<Clock::duration> condition_variable_handoff(int samples) {
    std::mutex mutex;
    std::condition_variable ready;
    bool posted = false;
    Clock::time_point stamp;
    std::binary_semaphore done(0);
    std::vector<Clock::duration> latencies;
    latencies.reserve(static_cast<std::size_t>(samples));
    std::thread waiter([&] {
        for (int i = 0; i < samples; ++i) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return posted; });
            latencies.push_back(Clock::now() - stamp);
            posted = false;
            lock.unlock();
            done.release();
        }
    });
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(50us);
        {
            std::lock_guard lock(mutex);
            stamp = Clock::now();
            posted = true;
        }
        ready.notify_one();
        done.acquire();
    }
    waiter.join();
    return latencies;
}

// A thread stamps the time and sends it on a framework channel; a coroutine on the UI
// thread of a running headless app awaits the channel and reads the clock when it goes
// on.
std::vector<Clock::duration> ui_task_wake(int samples) {
    std::vector<Clock::duration> latencies;
    latencies.reserve(static_cast<std::size_t>(samples));
    vela::Application application(std::make_unique<vela::HeadlessPlatform>());
    application.set_headless(true);
    auto [tx, rx] = vela::channel<Clock::time_point>();
    std::binary_semaphore done(0);
    std::thread sender([&, tx = tx] {
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(50us);
            (void)tx.try_send(Clock::now());
            done.acquire();
        }
    });
    application.run([&, rx = std::move(rx)](vela::App& cx) mutable {
        cx.spawn([&, rx = std::move(rx)](vela::App& app) mutable -> vela::Async<void> {
              for (int i = 0; i < samples; ++i) {
                  auto stamp = co_await rx.recv();
                  latencies.push_back(Clock::now() - *stamp);
                  done.release();
              }
              app.quit();
          }).detach();
    });
    sender.join();
    return latencies;
}

struct Counter {
    std::uint64_t value = 0;
};

// With `observed`, every entity has an observer that the notification reaches.
double entity_updates_ms(int updates, int entities, bool observed) {
    vela::TestApp t;
    std::vector<vela::Entity<Counter>> handles;
    std::vector<vela::Subscription> observers;
    std::uint64_t observations = 0;
    for (int i = 0; i < entities; ++i) {
        handles.push_back(t->new_entity(Counter{}));
        if (observed)
            observers.push_back(
                t->observe(handles.back(), [&](vela::Entity<Counter>, vela::App&) { ++observations; }));
    }
    auto start = Clock::now();
    for (int i = 0; i < updates; ++i) {
        handles[static_cast<std::size_t>(i % entities)].update(t.app(),
                                                               [](Counter& c, vela::Context<Counter>& cx) {
                                                                   ++c.value;
                                                                   cx.notify();
                                                               });
    }
    auto elapsed = Clock::now() - start;
    std::uint64_t sum = 0;
    for (auto& h : handles)
        sum += h.read(t.app()).value;
    if (sum != static_cast<std::uint64_t>(updates)) std::abort();
    if (observed && observations != static_cast<std::uint64_t>(updates)) std::abort();
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double hash_map_calls_ms(int updates, int entities) {
    std::unordered_map<std::uint64_t, Counter> states;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < entities; ++i) {
        ids.push_back(static_cast<std::uint64_t>(i) * 7919 + 1);
        states.emplace(ids.back(), Counter{});
    }
    std::function<void(Counter&)> mutate = [](Counter& c) { ++c.value; };
    auto start = Clock::now();
    for (int i = 0; i < updates; ++i)
        mutate(states.at(ids[static_cast<std::size_t>(i % entities)]));
    auto elapsed = Clock::now() - start;
    std::uint64_t sum = 0;
    for (auto& [id, state] : states)
        sum += state.value;
    if (sum != static_cast<std::uint64_t>(updates)) std::abort();
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace

int main(int argc, char** argv) {
    int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (samples < 10) samples = 10;

    // Each measurement three times, the best kept: the machine is shared.
    double ui_wake = 1e300;
    double handoff = 1e300;
    for (int round = 0; round < 3; ++round) {
        handoff = std::min(handoff, median_us(condition_variable_handoff(samples)));
        ui_wake = std::min(ui_wake, median_us(ui_task_wake(samples)));
    }
    std::printf(
        "wake latency, median of %d: UI task %.2f us, condition variable %.2f us, ratio %.2f (target <= 4)\n",
        samples, ui_wake, handoff, ui_wake / handoff);

    constexpr int updates = 100'000;
    constexpr int entities = 100;
    double entity_ms = 1e300;
    double observed_ms = 1e300;
    double map_ms = 1e300;
    for (int round = 0; round < 5; ++round) {
        entity_ms = std::min(entity_ms, entity_updates_ms(updates, entities, false));
        observed_ms = std::min(observed_ms, entity_updates_ms(updates, entities, true));
        map_ms = std::min(map_ms, hash_map_calls_ms(updates, entities));
    }
    std::printf(
        "%d updates over %d entities: with notify %.2f ms (%.1f ns each), hash map and std::function %.2f "
        "ms, "
        "ratio %.2f (target <= 5)\n",
        updates, entities, entity_ms, entity_ms * 1e6 / updates, map_ms, entity_ms / map_ms);
    std::printf(
        "the same with an observer on every entity, which each notification reaches: %.2f ms (%.1f ns each), "
        "ratio %.2f\n",
        observed_ms, observed_ms * 1e6 / updates, observed_ms / map_ms);
    return 0;
}
