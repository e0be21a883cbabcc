// realtime_send_loopback: the latency of one pointer event from send_realtime_event to the
// receiving core's handler, over loopback TCP and the real Noise link between two cores, median
// and p99 over 10,000 events at 1,000 per second. realtime_send_loopback_baseline: the same
// number of bytes written on one end of a plain loopback TCP socket pair and read on the other,
// at the same pace. The figure is the ratio of the medians.

#include "allocation_count.hpp"
#include "base/async/timeout.hpp"
#include "network/realtime_stream.hpp"
#include "network/support/link_nodes.hpp"
#include "protocol/wire/wire_message.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

namespace {

using namespace velmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t event_count = 10'000;
constexpr auto event_interval = 1ms;

struct Spread {
    double median_us = 0;
    double p99_us = 0;
};

Spread spread_of(std::vector<double> latencies_us)
{
    std::sort(latencies_us.begin(), latencies_us.end());
    if (latencies_us.empty()) return {};
    return { latencies_us[latencies_us.size() / 2], latencies_us[latencies_us.size() * 99 / 100] };
}

double micros(Clock::duration length)
{
    return std::chrono::duration<double, std::micro>(length).count();
}

std::size_t pointer_message_size()
{
    model::DatagramPayload payload;
    payload.sequence = 123'456;
    payload.event = model::RemoteInput { model::PointerInput { 0.123456789, 0.987654321 } };
    auto encoded = protocol::encode_wire_message(protocol::WireMessage { payload });
    return encoded ? encoded->size() : 64;
}

Spread measure_baseline()
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket writer(io), reader(io);
    writer.connect(acceptor.local_endpoint());
    acceptor.accept(reader);
    writer.set_option(tcp::no_delay(true));
    const std::size_t size = pointer_message_size();
    std::vector<Clock::time_point> sent_at(event_count);
    std::vector<double> latencies(event_count);
    std::thread receiving([&] {
        std::vector<std::uint8_t> buffer(size);
        for (std::size_t i = 0; i < event_count; ++i) {
            asio::read(reader, asio::buffer(buffer));
            latencies[i] = micros(Clock::now() - sent_at[i]);
        }
    });
    std::vector<std::uint8_t> payload(size, 0x5a);
    auto next = Clock::now();
    for (std::size_t i = 0; i < event_count; ++i) {
        std::this_thread::sleep_until(next);
        next += event_interval;
        sent_at[i] = Clock::now();
        asio::write(writer, asio::buffer(payload));
    }
    receiving.join();
    return spread_of(std::move(latencies));
}

Spread measure_realtime()
{
    auto relay = std::make_shared<testing::FakeRelay>();
    testing::LinkNode a(relay, network::NetworkConfig {});
    testing::LinkNode b(relay, network::NetworkConfig {});
    testing::form_group({ &a, &b });
    a.hear_on_lan(b);

    // Sequence numbers come from one counter; the receiver maps them back to send times.
    const std::uint64_t first_sequence
        = a.core->counters().realtime_sequence.load() + 1; // after the warm-up event
    std::vector<Clock::time_point> sent_at(event_count);
    std::vector<double> latencies(event_count, -1);
    b.receiver->on_payload = [&](const model::DatagramPayload& payload) {
        if (payload.sequence < first_sequence) return;
        const std::size_t index = payload.sequence - first_sequence;
        if (index < event_count) latencies[index] = micros(Clock::now() - sent_at[index]);
    };
    auto run = [&]() -> async::Task<Result<void>> {
        const std::string target = b.id();
        model::DatagramEvent warm_up = model::RemoteInput { model::PointerInput { 0.5, 0.5 } };
        VELMORA_CO_TRY(co_await network::send_realtime_event(a.core, a.context, target, std::move(warm_up)));
        auto next = Clock::now();
        for (std::size_t i = 0; i < event_count; ++i) {
            const auto wait = next - Clock::now();
            if (wait > 0ns) co_await async::sleep_for(wait);
            next += event_interval;
            sent_at[i] = Clock::now();
            model::DatagramEvent event
                = model::RemoteInput { model::PointerInput { (i % 1000) / 1000.0, 0.5 } };
            VELMORA_CO_TRY(
                co_await network::send_realtime_event(a.core, a.context, target, std::move(event)));
        }
        co_return Result<void> {};
    };
    // Sent from the real-time loop, as the program's input forwarding does.
    auto sent = a.run_realtime(run());
    b.receiver->wait_for(event_count + 1);
    b.receiver->on_payload = nullptr;
    if (!sent) return {};
    std::erase_if(latencies, [](double value) { return value < 0; });
    return spread_of(std::move(latencies));
}

// Allocations per send on the kept link after warm-up, counted on a sender with one worker
// thread so that every step of a send runs on the counting thread.
double allocations_per_send()
{
    auto relay = std::make_shared<testing::FakeRelay>();
    testing::LinkNode a(relay, network::NetworkConfig {}, { 1, 1 });
    testing::LinkNode b(relay, network::NetworkConfig {});
    testing::form_group({ &a, &b });
    a.hear_on_lan(b);
    constexpr std::size_t warm_up = 500;
    constexpr std::size_t counted = 2000;
    std::size_t allocations = 0;
    auto run = [&]() -> async::Task<Result<void>> {
        const std::string target = b.id();
        for (std::size_t i = 0; i < warm_up + counted; ++i) {
            model::DatagramEvent event
                = model::RemoteInput { model::PointerInput { (i % 100) / 100.0, 0.5 } };
            const std::size_t before = allocation_tracking::allocations;
            allocation_tracking::counting = i >= warm_up;
            auto sent = co_await network::send_realtime_event(a.core, a.context, target, std::move(event));
            allocation_tracking::counting = false;
            allocations += allocation_tracking::allocations - before;
            VELMORA_CO_TRY(std::move(sent));
        }
        co_return Result<void> {};
    };
    auto sent = a.run(run());
    b.receiver->wait_for(warm_up + counted);
    if (!sent) return -1;
    return static_cast<double>(allocations) / counted;
}

std::optional<Spread>& baseline_of_this_run()
{
    static std::optional<Spread> spread;
    return spread;
}

void realtime_send_loopback_baseline(benchmark::State& state)
{
    for (auto _ : state) {
        auto spread = measure_baseline();
        baseline_of_this_run() = spread;
        state.SetIterationTime(spread.median_us / 1e6);
        state.counters["median_us"] = spread.median_us;
        state.counters["p99_us"] = spread.p99_us;
    }
}
BENCHMARK(realtime_send_loopback_baseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void realtime_send_loopback(benchmark::State& state)
{
    for (auto _ : state) {
        auto spread = measure_realtime();
        if (!baseline_of_this_run()) baseline_of_this_run() = measure_baseline();
        state.SetIterationTime(spread.median_us / 1e6);
        state.counters["median_us"] = spread.median_us;
        state.counters["p99_us"] = spread.p99_us;
        state.counters["allocations_per_send"] = allocations_per_send();
        state.counters["ratio_to_baseline"]
            = spread.median_us / std::max(baseline_of_this_run()->median_us, 1e-3);
    }
}
BENCHMARK(realtime_send_loopback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
