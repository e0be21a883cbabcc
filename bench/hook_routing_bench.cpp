// The hook path while input is on another computer: one physical move through the hook router
// (the published view, the pause and reachability reads, the gain, the pointer watch). The
// measured run has a thread saving the state file over and over, which holds the state mutex;
// the baseline runs with no save. Both report their 99th percentile per event in microseconds.

#include "core/core_accessors.hpp"
#include "core/support/core_harness.hpp"
#include "evtap/sim/sim_hook_backend.hpp"
#include "input/capture/hook_routing.hpp"
#include "model/device_key.hpp"
#include "platform/sim/scripted_screen.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

using namespace velmora;

struct RoutingRig {
    RoutingRig()
    {
        auto started = harness.start();
        if (!started) return;
        core = started->core;
        auto pair = model::generate_device_keypair();
        model::DeviceIdentity other { model::device_id_from_public_key(pair->public_key), "Other",
            model::Platform::Windows, model::public_key_text(pair->public_key) };
        other_id = other.id;
        core->modify_persisted([&](model::PersistedState& state) {
            state.group.emplace();
            state.group->state.id = "group-1";
            state.group->state.revision = 1;
            state.group->state.members
                = { core::member_from_identity(state.device.identity), core::member_from_identity(other) };
            const model::DisplayInfo screen { "0", "", 0, 0, 1920, 1080, true };
            state.group->state.layout
                = { model::LayoutNode { state.device.identity.id, 0, 0, 1, 1, { screen } },
                      model::LayoutNode { other.id, 1, 0, 1, 1, { screen } } };
        });
        harness.relay_presence->put(other_id, "relay");
        input::InputServiceParts parts;
        parts.backend = backend;
        parts.injection_displays = std::make_unique<platform::sim::ScriptedDisplayList>();
        service = std::make_shared<input::InputService>(
            std::make_shared<core::CoreHandle>(core), std::move(parts));
        router = std::make_unique<input::HookRouter>(core::InputView(*core), service,
            std::shared_ptr<const core::PresenceView>(core, &core->presence()), channels);
        const model::DesktopRect desktop { 0, 0, 1920, 1080 };
        channels->local_desktop.store(
            std::make_shared<const input::LocalDesktop>(input::LocalDesktop { desktop, {} }));
        backend->set_cursor(evtap::Move { 960, 540 });
        std::lock_guard lock(channels->routing.mutex);
        auto& state = channels->routing.state;
        state.local_device_id = core::device_identity(*core).id;
        state.target_device_id = other_id;
        state.desktop = desktop;
        state.position = { 0.5, 0.5 };
    }
    ~RoutingRig()
    {
        if (core) core->shutdown();
    }

    testing::CoreHarness harness;
    std::shared_ptr<core::AppCore> core;
    std::string other_id;
    std::shared_ptr<evtap::sim::SimHookBackend> backend = std::make_shared<evtap::sim::SimHookBackend>();
    std::shared_ptr<input::InputService> service;
    std::unique_ptr<input::HookRouter> router;
    std::shared_ptr<input::CaptureChannels> channels = std::make_shared<input::CaptureChannels>();
};

void route_moves(benchmark::State& state, bool saving)
{
    RoutingRig rig;
    if (!rig.core) return state.SkipWithError("core did not start");
    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> saves { 0 };
    std::thread saver;
    if (saving) {
        saver = std::thread([&] {
            while (!stop.load()) {
                rig.core->modify_persisted([&](model::PersistedState& persisted) {
                    persisted.settings.remoteViewEnabled = !persisted.settings.remoteViewEnabled;
                    (void)rig.core->group().save(persisted);
                });
                ++saves;
            }
        });
    }
    std::vector<double> micros;
    micros.reserve(1 << 16);
    double step = 1.0;
    for (auto _ : state) {
        step = -step;
        const evtap::HookEvent event { evtap::Move { 960 + step, 540 }, {}, {} };
        const auto started = std::chrono::steady_clock::now();
        auto answer = rig.router->route(event);
        const auto took = std::chrono::steady_clock::now() - started;
        benchmark::DoNotOptimize(answer);
        if (micros.size() < micros.capacity())
            micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    stop.store(true);
    if (saver.joinable()) saver.join();
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["saves"] = static_cast<double>(saves.load());
    std::lock_guard lock(rig.channels->routing.mutex);
    if (rig.channels->routing.state.input_is_local()) state.SkipWithError("input came home during the run");
}

void hook_route_while_saving(benchmark::State& state)
{
    route_moves(state, true);
}
void hook_route_while_saving_baseline(benchmark::State& state)
{
    route_moves(state, false);
}
BENCHMARK(hook_route_while_saving);
BENCHMARK(hook_route_while_saving_baseline);

} // namespace
