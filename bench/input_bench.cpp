// A received pointer move from its Realtime message to the injection call: decoding, the
// trust check, the sequence window, the pause rule, the held table and the worker's pixel
// arithmetic. The baseline decodes the same message alone, the least the receiver does with it.

#include "base/random.hpp"
#include "core/core_accessors.hpp"
#include "core/support/core_harness.hpp"
#include "input/inject/injection_worker.hpp"
#include "input/input_service.hpp"
#include "input/receive/held_remote_input.hpp"
#include "input/receive/remote_input_receipt.hpp"
#include "model/device_key.hpp"
#include "platform/sim/scripted_screen.hpp"
#include "protocol/wire/wire_message.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace velmora;

// Counts injections and keeps nothing, so the measured call is the receiver's own work.
class CountingBackend final : public evtap::HookBackend {
public:
    std::expected<void, evtap::HookError> run_hook(
        evtap::HookKind, evtap::HookCallback, const async::StopFlag&) override
    {
        return {};
    }
    std::expected<void, evtap::SimulateError> inject_event(const evtap::HookEventKind& kind) override
    {
        benchmark::DoNotOptimize(kind);
        ++injected;
        return {};
    }
    evtap::SwallowModel swallow_model() const override { return evtap::SwallowModel::PerEvent; }
    using HookBackend::set_swallowing;
    Result<void> set_swallowing(evtap::Swallowing, std::uint64_t) override { return {}; }
    evtap::Swallowing swallowing() const override { return evtap::Swallowing::Off; }
    std::optional<evtap::Move> cursor_position() const override { return std::nullopt; }
    model::Platform platform() const override { return model::Platform::Linux; }
    std::uint64_t injected = 0;
};

// Injects on the calling thread, as the worker would.
class InjectNow final : public input::RemoteInputPoster {
public:
    InjectNow(core::InputView core, input::InjectionServices& services)
        : m_core(core)
        , m_services(services)
    {
    }
    void post_remote_input(model::RemoteInput input) override
    {
        input::execute_injection_command(
            input::injection_core_of(m_core), m_services, input::InjectionCommand { std::move(input) });
    }
    input::HeldRemoteInput& held_remote_input() override { return m_held; }
    input::ReplayWindow& replay_window() override { return m_window; }
    input::EchoHandoffs& echoes() override { return *m_services.echoes; }

private:
    core::InputView m_core;
    input::InjectionServices& m_services;
    input::HeldRemoteInput m_held { system_random() };
    input::ReplayWindow m_window;
};

struct Receiver {
    Receiver()
    {
        auto started = harness.start();
        if (!started) return;
        core = started->core;
        auto pair = model::generate_device_keypair();
        sender_key = pair->public_key;
        model::DeviceIdentity sender { model::device_id_from_public_key(sender_key), "Sender",
            model::Platform::Windows, model::public_key_text(sender_key) };
        model::GroupState group;
        group.id = "group-1";
        group.name = "Desk";
        group.revision = 1;
        group.members = { core::member_from_identity(core::device_identity(*core)),
            core::member_from_identity(sender) };
        core->modify_persisted([&](model::PersistedState& state) {
            state.group.emplace();
            state.group->state = group;
        });
        displays.set_monitors({ { "1", "main", { 0, 0, 1920, 1080 }, true } });
        model::DatagramPayload payload;
        payload.sequence = 1;
        payload.event = model::RemoteInput { model::PointerInput { 0.5, 0.25 } };
        bytes = *protocol::encode_wire_message(payload);
    }
    ~Receiver()
    {
        if (core) core->shutdown();
    }
    testing::CoreHarness harness;
    std::shared_ptr<core::AppCore> core;
    model::X25519PublicKey sender_key {};
    platform::sim::ScriptedDisplayList displays;
    CountingBackend backend;
    std::vector<std::uint8_t> bytes;
};

void input_receive_inject(benchmark::State& state)
{
    Receiver receiver;
    if (!receiver.core) return state.SkipWithError("core did not start");
    input::InjectionServices services { receiver.backend, receiver.displays, nullptr, nullptr, {}, {}, {},
        nullptr, {} };
    const core::InputView core(*receiver.core);
    InjectNow poster(core, services);
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        auto decoded = protocol::decode_wire_message(receiver.bytes);
        auto& payload = std::get<model::DatagramPayload>(*decoded);
        payload.sequence = ++sequence; // each move is new to the window
        auto handled = input::handle_realtime_payload(core, receiver.sender_key, "link-1", payload, poster);
        if (!handled) state.SkipWithError("refused");
    }
    if (receiver.backend.injected != sequence) state.SkipWithError("not every move was injected");
}
BENCHMARK(input_receive_inject);

void input_receive_inject_baseline(benchmark::State& state)
{
    Receiver receiver;
    for (auto _ : state) {
        auto decoded = protocol::decode_wire_message(receiver.bytes);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(input_receive_inject_baseline);

} // namespace
