// From an injected pointer move to its raw event on the mouse hook's thread, against an Xvfb
// server the benchmark starts. The baseline is one XSync round trip on the injecting connection,
// the least a client waits for the server. Median and p99 are counters in microseconds; the
// target for p99 is 2 ms.

#include "evtap/x11/x11_hook_backend.hpp"
#include "support/xvfb_server.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// X's macros only after the rest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int moves = 2000;

struct Latencies {
    std::vector<double> microseconds;
    void add(Clock::duration elapsed)
    {
        microseconds.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    }
    void report(benchmark::State& state)
    {
        if (microseconds.empty()) return;
        std::sort(microseconds.begin(), microseconds.end());
        const auto at = [&](double fraction) {
            return microseconds[std::min(
                microseconds.size() - 1, static_cast<std::size_t>(fraction * microseconds.size()))];
        };
        state.counters["median_us"] = at(0.5);
        state.counters["p99_us"] = at(0.99);
        state.counters["p99_under_2ms"] = at(0.99) < 2000.0 ? 1 : 0;
    }
};

// The server and a client connection that injects, shared by both benchmarks of one run.
struct Desk {
    std::optional<velmora::test::XvfbServer> server;
    std::string problem;
    Display* driver = nullptr;

    static Desk& get()
    {
        static Desk desk = [] {
            Desk made;
            if (auto started = velmora::test::XvfbServer::start(made.problem, "1920x1080x24"))
                made.server.emplace(std::move(*started));
            if (made.server) made.driver = XOpenDisplay(made.server->display_name().c_str());
            if (made.server && made.driver == nullptr)
                made.problem = "the Xvfb server did not accept a client";
            return made;
        }();
        return desk;
    }
};

void hook_inject_observe(benchmark::State& state)
{
    Desk& desk = Desk::get();
    if (desk.driver == nullptr) {
        state.SkipWithError(("no X server could be started: " + desk.problem).c_str());
        return;
    }
    auto backend = velmora::evtap::x11::make_x11_hook_backend(desk.server->display_name());
    if (!backend) {
        state.SkipWithError(backend.error().chain_text().c_str());
        return;
    }
    std::mutex mutex;
    std::condition_variable seen_changed;
    int seen_x = -1;
    velmora::async::StopFlag stop;
    std::thread hook([&] {
        (void)(*backend)->run_hook(
            velmora::evtap::HookKind::Mouse,
            [&](velmora::evtap::HookEvent event) -> std::optional<velmora::evtap::HookEvent> {
                if (const auto* move = std::get_if<velmora::evtap::Move>(&event.kind)) {
                    std::lock_guard lock(mutex);
                    seen_x = static_cast<int>(move->x);
                    seen_changed.notify_all();
                }
                return event;
            },
            stop);
    });
    // Moves alternate between two columns so each one is a change the hook must see.
    const auto move_and_wait = [&](int x, Clock::duration timeout) {
        XTestFakeMotionEvent(desk.driver, -1, x, 500, CurrentTime);
        XFlush(desk.driver);
        std::unique_lock lock(mutex);
        return seen_changed.wait_for(lock, timeout, [&] { return seen_x == x; });
    };
    bool ready = false;
    for (int round = 0; round < 100 && !ready; ++round)
        ready = move_and_wait(100 + round % 2, 50ms);

    Latencies latencies;
    int index = 0;
    for (auto _ : state) {
        if (!ready) {
            state.SkipWithError("the mouse hook saw no move");
            break;
        }
        const int x = 200 + index++ % 2;
        const auto started = Clock::now();
        if (!move_and_wait(x, 1s)) {
            state.SkipWithError("a move was not seen within 1 s");
            break;
        }
        latencies.add(Clock::now() - started);
    }
    stop.request_stop();
    hook.join();
    latencies.report(state);
}
BENCHMARK(hook_inject_observe)->Iterations(moves)->Unit(benchmark::kMicrosecond);

void hook_inject_observe_baseline(benchmark::State& state)
{
    Desk& desk = Desk::get();
    if (desk.driver == nullptr) {
        state.SkipWithError(("no X server could be started: " + desk.problem).c_str());
        return;
    }
    Latencies latencies;
    for (auto _ : state) {
        const auto started = Clock::now();
        XSync(desk.driver, False);
        latencies.add(Clock::now() - started);
    }
    latencies.report(state);
}
BENCHMARK(hook_inject_observe_baseline)->Iterations(moves)->Unit(benchmark::kMicrosecond);

} // namespace
