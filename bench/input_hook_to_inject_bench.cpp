// From an XTest key event on A's display to its raw event on B's display, through two
// velmora-node processes in two network namespaces (the whole program: hook, routing,
// forwarding, the secure link, receipt and injection), for 10 s once the input has crossed to
// B, at 1,000 events per second (VELMORA_BENCH_KEY_RATE sets another rate). The baseline is
// XTest to the raw event on one display in the same run. Median and p99 are counters in
// microseconds, with the count of events that never arrived; the goals are p99 under 1 ms and
// none lost. Needs root (namespaces), Xvfb and openbox; skips otherwise.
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
// queue_behind_share is the share of events that reached the forwarding queue while the event
// before was still being sent, and so needed no wake-up of the sending loop.
// stage_trace_joined is 1 when every event's marks were found on both nodes. own_us is the
// program's own share: the median of each event's path less its two X hops (hook and inject),
// less the median TCP round trip across the bridge (round_trip_us, measured in the same run).
//
// idle_two_nodes: the two nodes in their group with nothing happening for 60 s: the processor
// time both used together as a share of one core (cpu_percent), and their threads' wake-ups
// per second (context switches).
//
// input_hook_to_inject_loaded and its baseline are the same two paths with the run held to two
// cores that eight busy processes share.
#include "busy_load.hpp"
#include "e2e/two_desktops.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace velmora::e2e {
namespace {

constexpr auto run_length = std::chrono::seconds(10);
constexpr int default_rate = 1000;
constexpr int lowest_rate = 10;
constexpr int highest_rate = 10'000;
// The busy load of the loaded runs.
constexpr std::size_t loaded_cores = 2;
constexpr std::size_t busy_processes = 8;
// Round trips across the bridge, one byte each way, unpaced.
constexpr int round_trips = 2000;

int events_per_second()
{
    const char* text = std::getenv("VELMORA_BENCH_KEY_RATE");
    const int rate = text != nullptr ? std::atoi(text) : default_rate;
    return std::clamp(rate, lowest_rate, highest_rate);
}

std::chrono::microseconds event_gap()
{
    return std::chrono::microseconds(1'000'000 / events_per_second());
}

int events_per_run()
{
    return static_cast<int>(run_length / event_gap());
}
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
    const int count = events_per_run();
    const auto gap = event_gap();
    outcome.sent_at.resize(static_cast<std::size_t>(count));
    outcome.seen_at.resize(static_cast<std::size_t>(count));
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
    for (int index = 0; index < count; ++index) {
        std::this_thread::sleep_until(start + index * gap);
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

// A descriptor closed when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value)
        : fd(value)
    {
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

sockaddr_in address_of(const std::string& dotted, std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
    return address;
}

// Reads and writes on the socket give up after a second, so a lost byte ends the run.
void prepare_socket(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval limit { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// The median of one-byte TCP round trips from A's namespace to B's and back, across the
// bridge the nodes' links use; none when the sockets cannot be made.
std::optional<double> round_trip_us(NamespaceLan& lan)
{
    Fd listener, client;
    const std::string b_address = lan.node(1).address;
    std::uint16_t port = 0;
    auto listening = lan.run_inside(1, [&] {
        listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = address_of(b_address, 0);
        if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener.fd, 1) != 0)
            return;
        socklen_t length = sizeof address;
        if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    });
    if (!listening || port == 0) return std::nullopt;
    bool connected = false;
    auto connecting = lan.run_inside(0, [&] {
        client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        prepare_socket(client.fd);
        sockaddr_in address = address_of(b_address, port);
        connected = ::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    });
    if (!connecting || !connected) return std::nullopt;
    Fd served(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (served.fd < 0) return std::nullopt;
    prepare_socket(served.fd);
    std::thread echo([&] {
        char byte = 0;
        for (int turn = 0; turn < round_trips; ++turn)
            if (::read(served.fd, &byte, 1) != 1 || ::write(served.fd, &byte, 1) != 1) return;
    });
    std::vector<double> micros;
    micros.reserve(round_trips);
    for (int turn = 0; turn < round_trips; ++turn) {
        char byte = 'x';
        const auto start = Clock::now();
        if (::write(client.fd, &byte, 1) != 1 || ::read(client.fd, &byte, 1) != 1) break;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::shutdown(client.fd, SHUT_RDWR);
    echo.join();
    if (micros.empty()) return std::nullopt;
    std::sort(micros.begin(), micros.end());
    return micros[micros.size() / 2];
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
void report_stages(benchmark::State& state, const Outcome& outcome, const StageMarks& a, const StageMarks& b,
    std::optional<double> round_trip)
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
    // Events routed while the forwarding loop was still sending the one before find it awake;
    // every other event wakes the loop on its own.
    const auto& routed = *list(&a, "routed");
    const auto& sent = *list(&a, "sent");
    std::size_t behind = 0;
    for (std::size_t index = 1; index < count; ++index)
        if (routed[index][3].get<std::int64_t>() < sent[index - 1][3].get<std::int64_t>()) ++behind;
    state.counters["queue_behind_share"]
        = count > 1 ? static_cast<double>(behind) / static_cast<double>(count - 1) : 0;
    if (!round_trip) return;
    // From A's hook to B's injection worker taking the key: the path without its two X hops.
    const auto& read = *list(&a, "hook_read");
    const auto& picked = *list(&b, "picked");
    std::vector<double> own;
    own.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        own.push_back(
            static_cast<double>(picked[index][3].get<std::int64_t>() - read[index][3].get<std::int64_t>())
            / 1000.0);
    state.counters["round_trip_us"] = *round_trip;
    state.counters["own_us"] = percentile(own, 0.5) - *round_trip;
    state.counters["own_p99_us"] = percentile(own, 0.99) - *round_trip;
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

struct ProcessTimes {
    double cpu_seconds = 0;
    double switches = 0;
};

// The processor time a process used so far, and its threads' context switches.
ProcessTimes times_of(int pid)
{
    ProcessTimes times;
    const std::string root = "/proc/" + std::to_string(pid);
    {
        std::ifstream stat(root + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(line.substr(close + 2));
            std::string field;
            // After the name: state is field 3; utime and stime are fields 14 and 15.
            double ticks = 0;
            for (int index = 3; index <= 15 && fields >> field; ++index)
                if (index >= 14) ticks += std::atof(field.c_str());
            times.cpu_seconds = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    for (const auto& task : std::filesystem::directory_iterator(root + "/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:")
                || line.starts_with("nonvoluntary_ctxt_switches:"))
                times.switches += std::atof(line.substr(line.find(':') + 1).c_str());
    }
    return times;
}

std::chrono::seconds idle_length()
{
    const char* text = std::getenv("VELMORA_BENCH_IDLE_SECONDS");
    return std::chrono::seconds(std::clamp(text != nullptr ? std::atoi(text) : 60, 1, 600));
}

void idle_two_nodes(benchmark::State& state)
{
    Run& run = Run::get();
    if (!run.desktops) return state.SkipWithError(run.problem.c_str());
    const std::array pids { run.desktops->a.process->pid(), run.desktops->b.process->pid() };
    for (auto _ : state) {
        const auto length = idle_length();
        ProcessTimes before;
        for (const int pid : pids) {
            const auto times = times_of(pid);
            before.cpu_seconds += times.cpu_seconds;
            before.switches += times.switches;
        }
        const auto start = Clock::now();
        std::this_thread::sleep_for(length);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ProcessTimes after;
        for (const int pid : pids) {
            const auto times = times_of(pid);
            after.cpu_seconds += times.cpu_seconds;
            after.switches += times.switches;
        }
        state.counters["cpu_percent"] = 100.0 * (after.cpu_seconds - before.cpu_seconds) / seconds;
        state.counters["wakeups_per_s"] = (after.switches - before.switches) / seconds;
        state.counters["load_1m"] = load_average();
    }
}

// The busy load of a loaded run; none (and the state skipped) when it cannot be made.
std::optional<bench::BusyLoad> start_load(benchmark::State& state)
{
    std::string problem;
    auto load = bench::BusyLoad::start(loaded_cores, busy_processes, problem);
    if (!load) state.SkipWithError(problem.c_str());
    return load;
}

void baseline_path(benchmark::State& state, bool loaded)
{
    Run& run = Run::get();
    if (!run.desktops) return state.SkipWithError(run.problem.c_str());
    // Opened inside B's namespace, where the display's number names B's server and no other.
    auto watcher = open_desk(*run.lan, 1, run.desktops->displays[1].name);
    if (!watcher || !watcher->watch_raw_keys())
        return state.SkipWithError("no raw key events on B's display");
    for (auto _ : state) {
        const auto load = loaded ? start_load(state) : std::nullopt;
        if (loaded && !load) return;
        report(state, measure(*run.desktops->b_desk, *watcher));
    }
    state.counters["rate_per_s"] = events_per_second();
}

void whole_path(benchmark::State& state, bool loaded)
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
        const auto load = loaded ? start_load(state) : std::nullopt;
        if (loaded && !load) return;
        const auto round_trip = round_trip_us(*run.lan);
        // Only this run's keys: what crossing left behind is dropped.
        take_stage_marks(run.desktops->a);
        take_stage_marks(run.desktops->b);
        Outcome outcome = measure(*run.desktops->a_desk, *watcher);
        report_stages(
            state, outcome, take_stage_marks(run.desktops->a), take_stage_marks(run.desktops->b), round_trip);
        report(state, std::move(outcome));
    }
    state.counters["rate_per_s"] = events_per_second();
    run.desktops->return_to_a();
}

void input_hook_to_inject_baseline(benchmark::State& state)
{
    baseline_path(state, false);
}

void input_hook_to_inject(benchmark::State& state)
{
    whole_path(state, false);
}

void input_hook_to_inject_loaded_baseline(benchmark::State& state)
{
    baseline_path(state, true);
}

void input_hook_to_inject_loaded(benchmark::State& state)
{
    whole_path(state, true);
}

// First, on nodes that nothing has driven yet.
BENCHMARK(idle_two_nodes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(input_hook_to_inject_baseline)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(input_hook_to_inject)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(input_hook_to_inject_loaded_baseline)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(input_hook_to_inject_loaded)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace velmora::e2e
