// From an XTest key event on A's display to its raw event on B's display, through two
// velmora-node processes in two network namespaces (the whole program: hook, routing,
// forwarding, the secure link, receipt and injection), at 1,000 events per second for 10 s
// once the input has crossed to B. The baseline is XTest to the raw event on one display in
// the same run. Median and p99 are counters in microseconds, with the count of events that
// never arrived; the goals are p99 under 1 ms and none lost. Needs root (namespaces),
// Xvfb and openbox; skips otherwise.

#include "e2e/two_desktops.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace velmora::e2e {
namespace {

constexpr auto event_gap = std::chrono::microseconds(1000);
constexpr int events_per_run = 10'000;
// How long after the last event a late one still counts as arrived.
constexpr Milliseconds drain_limit { 2000 };

struct Run {
    std::unique_ptr<NamespaceLan> lan;
    std::unique_ptr<TwoDesktops> desktops;
    std::string problem;

    static Run& get()
    {
        static Run run = [] {
            Run made;
            auto lan = NamespaceLan::create({ .nodes = 2, .with_avahi = true, .run_limit = Seconds(120) });
            if (!lan) {
                made.problem = lan.error();
                return made;
            }
            made.lan = std::move(*lan);
            auto desktops = start_two_desktops(*made.lan, "bench");
            if (!desktops) {
                made.problem = desktops.error();
                return made;
            }
            made.desktops = std::move(*desktops);
            return made;
        }();
        return run;
    }
};

struct Sent {
    unsigned keycode;
    bool down;
    Clock::time_point at;
};

struct Outcome {
    std::vector<double> microseconds;
    std::size_t lost = 0;
};

// Presses and releases letters on `from` at a steady pace and matches each raw key seen on
// `seen_on` with the earliest unmatched event of that key and direction; events passed over
// by a later arrival never arrived.
Outcome measure(XDesk& from, XDesk& seen_on)
{
    std::vector<unsigned> keys_from, keys_seen;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        keys_from.push_back(from.keycode(std::string(1, letter)));
        keys_seen.push_back(seen_on.keycode(std::string(1, letter)));
    }
    std::mutex mutex;
    std::deque<Sent> pending;
    Outcome outcome;
    std::atomic<bool> sending { true };
    std::thread receiver([&] {
        auto quiet_since = Clock::now();
        for (;;) {
            auto seen = seen_on.next_raw_key(Milliseconds(100));
            std::lock_guard lock(mutex);
            if (!seen) {
                if (!sending && (pending.empty() || Clock::now() - quiet_since > drain_limit)) return;
                continue;
            }
            quiet_since = Clock::now();
            auto match = std::find_if(pending.begin(), pending.end(),
                [&](const Sent& sent) { return sent.keycode == seen->keycode && sent.down == seen->down; });
            if (match == pending.end()) continue;
            outcome.lost += static_cast<std::size_t>(match - pending.begin());
            outcome.microseconds.push_back(
                std::chrono::duration<double, std::micro>(seen->at - match->at).count());
            pending.erase(pending.begin(), match + 1);
        }
    });
    const auto start = Clock::now();
    for (int index = 0; index < events_per_run; ++index) {
        std::this_thread::sleep_until(start + index * event_gap);
        const std::size_t letter = static_cast<std::size_t>(index / 2) % keys_from.size();
        const bool down = index % 2 == 0;
        {
            std::lock_guard lock(mutex);
            pending.push_back({ keys_seen[letter], down, Clock::now() });
        }
        from.key(keys_from[letter], down);
    }
    sending = false;
    receiver.join();
    outcome.lost += pending.size();
    return outcome;
}

double load_average()
{
    std::ifstream file("/proc/loadavg");
    double one_minute = 0;
    file >> one_minute;
    return one_minute;
}

void report(benchmark::State& state, Outcome outcome)
{
    state.counters["lost"] = static_cast<double>(outcome.lost);
    state.counters["load_1m"] = load_average();
    if (outcome.microseconds.empty()) return state.SkipWithError("no event arrived");
    std::sort(outcome.microseconds.begin(), outcome.microseconds.end());
    const auto at = [&](double fraction) {
        return outcome.microseconds[std::min(outcome.microseconds.size() - 1,
            static_cast<std::size_t>(fraction * outcome.microseconds.size()))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["p99_under_1ms"] = at(0.99) < 1000.0 ? 1 : 0;
}

void input_hook_to_inject_baseline(benchmark::State& state)
{
    Run& run = Run::get();
    if (!run.desktops) return state.SkipWithError(run.problem.c_str());
    auto watcher = XDesk::open(run.desktops->displays[1].name);
    if (!watcher || !watcher->watch_raw_keys())
        return state.SkipWithError("no raw key events on B's display");
    for (auto _ : state)
        report(state, measure(*run.desktops->b_desk, *watcher));
}

void input_hook_to_inject(benchmark::State& state)
{
    Run& run = Run::get();
    if (!run.desktops) return state.SkipWithError(run.problem.c_str());
    auto watcher = XDesk::open(run.desktops->displays[1].name);
    if (!watcher || !watcher->watch_raw_keys())
        return state.SkipWithError("no raw key events on B's display");
    if (!run.desktops->cross_right(node_wait_limit))
        return state.SkipWithError("the input did not cross to B");
    for (auto _ : state)
        report(state, measure(*run.desktops->a_desk, *watcher));
    run.desktops->return_to_a();
}

BENCHMARK(input_hook_to_inject_baseline)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(input_hook_to_inject)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace velmora::e2e
