// From an XTest key event on A's display to its raw event on B's display, through two
// velmora-node processes in two network namespaces (the whole program: hook, routing,
// forwarding, the secure link, receipt and injection), at 1,000 events per second for 10 s
// once the input has crossed to B. The baseline is XTest to the raw event on one display in
// the same run. Median and p99 are counters in microseconds, with the count of events that
// never arrived; the goals are p99 under 1 ms and none lost. Needs root (namespaces),
// Xvfb and openbox; skips otherwise.
//
// The nodes run with the stage trace on, and the run's figures split each event's time into
// the stages of its way, as medians (stage_NAME_us) and 99th percentiles (stage_NAME_p99_us):
//   hook     XTest on A to A's hook handing the key to the program
//   route    routing, to the key on the forwarding queue
//   queue    waiting there, to the forwarding task taking it
//   send     encoding, encryption and the write to the link
//   receive  the network and B's link loop, to B having read and decrypted the frame
//   decode   decoding the message
//   handoff  B's receipt checks and the injection queue, to the injection worker taking it
//   inject   XTest on B to the raw key on B's display
// stage_trace_joined is 1 when every event's marks were found on both nodes.

#include "e2e/two_desktops.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <deque>
#include <fstream>
#include <map>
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
            auto desktops = start_two_desktops(*made.lan, "bench", { { "VELMORA_STAGE_TRACE", "1" } });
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
    std::size_t index;
};

struct Outcome {
    std::vector<double> microseconds;
    std::size_t lost = 0;
    // Per event in sending order: when it was sent, and seen (none when it never arrived).
    std::vector<Clock::time_point> sent_at;
    std::vector<std::optional<Clock::time_point>> seen_at;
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
    outcome.sent_at.resize(events_per_run);
    outcome.seen_at.resize(events_per_run);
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
            outcome.seen_at[match->index] = seen->at;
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
            const auto now = Clock::now();
            pending.push_back({ keys_seen[letter], down, now, static_cast<std::size_t>(index) });
            outcome.sent_at[static_cast<std::size_t>(index)] = now;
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

double percentile(std::vector<double>& values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

using StageMarks = std::map<std::string, std::vector<nlohmann::json>, std::less<>>;

// The node's stage-trace marks by point, each point's in the order made; they are forgotten
// on the node.
StageMarks take_stage_marks(Node& node)
{
    StageMarks marks;
    auto answer = node.ask("node_stage_trace");
    if (!answer || !answer->contains("ok")) return marks;
    for (const auto& mark : (*answer)["ok"])
        marks[mark[0].get<std::string>()].push_back(mark);
    return marks;
}

// Joins each event's marks on A and B by their order and reports every stage's median and
// 99th percentile. Nothing but the run's own keys went through either node meanwhile, so the
// n-th mark of every point is the n-th event's; a count or a key that does not agree leaves
// the stages out.
void report_stages(benchmark::State& state, const Outcome& outcome, const StageMarks& a, const StageMarks& b)
{
    struct Stage {
        std::string_view name;
        const StageMarks* from_node;
        std::string_view from; // empty: the bench's XTest call
        const StageMarks* to_node;
        std::string_view to; // empty: the raw key seen on B
    };
    const std::array<Stage, 8> stages { {
        { "hook", nullptr, "", &a, "hook_read" },
        { "route", &a, "hook_read", &a, "routed" },
        { "queue", &a, "routed", &a, "taken" },
        { "send", &a, "taken", &a, "sent" },
        { "receive", &a, "sent", &b, "received" },
        { "decode", &b, "received", &b, "decoded" },
        { "handoff", &b, "decoded", &b, "picked" },
        { "inject", &b, "picked", nullptr, "" },
    } };
    const std::size_t count = outcome.sent_at.size();
    const auto list
        = [](const StageMarks* node, std::string_view point) -> const std::vector<nlohmann::json>* {
        const auto found = node->find(point);
        return found == node->end() ? nullptr : &found->second;
    };
    bool joined = true;
    for (const Stage& stage : stages) {
        for (auto [node, point] :
            { std::pair { stage.from_node, stage.from }, std::pair { stage.to_node, stage.to } }) {
            if (node == nullptr) continue;
            const auto* marks = list(node, point);
            if (marks == nullptr || marks->size() != count) {
                joined = false;
                continue;
            }
            for (std::size_t index = 0; index < count; ++index)
                if ((*marks)[index][2].get<bool>() != (index % 2 == 0)) joined = false;
        }
    }
    for (const auto& seen : outcome.seen_at)
        if (!seen) joined = false;
    state.counters["stage_trace_joined"] = joined ? 1 : 0;
    if (!joined) return;
    const auto ns_of = [](Clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    };
    for (const Stage& stage : stages) {
        std::vector<double> micros;
        micros.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            const std::int64_t from = stage.from_node
                ? (*list(stage.from_node, stage.from))[index][3].get<std::int64_t>()
                : ns_of(outcome.sent_at[index]);
            const std::int64_t to = stage.to_node
                ? (*list(stage.to_node, stage.to))[index][3].get<std::int64_t>()
                : ns_of(*outcome.seen_at[index]);
            micros.push_back(static_cast<double>(to - from) / 1000.0);
        }
        const std::string name = "stage_" + std::string(stage.name);
        state.counters[name + "_us"] = percentile(micros, 0.5);
        state.counters[name + "_p99_us"] = percentile(micros, 0.99);
    }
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
    // Opened inside B's namespace, where the display's number names B's server and no other.
    auto watcher = open_desk(*run.lan, 1, run.desktops->displays[1].name);
    if (!watcher || !watcher->watch_raw_keys())
        return state.SkipWithError("no raw key events on B's display");
    for (auto _ : state)
        report(state, measure(*run.desktops->b_desk, *watcher));
}

void input_hook_to_inject(benchmark::State& state)
{
    Run& run = Run::get();
    if (!run.desktops) return state.SkipWithError(run.problem.c_str());
    // Opened inside B's namespace, where the display's number names B's server and no other.
    auto watcher = open_desk(*run.lan, 1, run.desktops->displays[1].name);
    if (!watcher || !watcher->watch_raw_keys())
        return state.SkipWithError("no raw key events on B's display");
    if (!run.desktops->cross_right(node_wait_limit))
        return state.SkipWithError("the input did not cross to B");
    for (auto _ : state) {
        // Only this run's keys: what crossing left behind is dropped.
        take_stage_marks(run.desktops->a);
        take_stage_marks(run.desktops->b);
        Outcome outcome = measure(*run.desktops->a_desk, *watcher);
        report_stages(state, outcome, take_stage_marks(run.desktops->a), take_stage_marks(run.desktops->b));
        report(state, std::move(outcome));
    }
    run.desktops->return_to_a();
}

BENCHMARK(input_hook_to_inject_baseline)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(input_hook_to_inject)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace velmora::e2e
