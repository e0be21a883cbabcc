#pragma once
// One core started the way the program starts it, on a temporary data directory with the real
// file operations and file lock, the simulated displays and recording ports; the members online
// on the relay are the test's to set.

#include "base/async/runtime.hpp"
#include "base/clock.hpp"
#include "base/environment.hpp"
#include "base/random.hpp"
#include "core/start_core.hpp"
#include "model/state/state_file.hpp"
#include "model/state/temporary_directory.hpp"
#include "platform/data_protection.hpp"
#include "platform/file_lock.hpp"
#include "platform/sim/sim_displays.hpp"
#include "platform/system_file_operations.hpp"
#include "support/fake_relay_presence.hpp"
#include "support/recording_ports.hpp"

#include <fstream>
#include <iterator>
#include <memory>

namespace velmora::testing {

class FixedHostName final : public model::HostNameSource {
public:
    std::optional<std::string> physical_dns_host_name() const override { return "test-host"; }
};

// Loopback only: a test binds nothing on the machine's other interfaces.
inline core::CoreConfig loopback_config()
{
    core::CoreConfig config;
    config.bind_address = "127.0.0.1";
    return config;
}

class CoreHarness {
public:
    explicit CoreHarness(async::RuntimeConfig runtime_config = { 2, 1 })
        : runtime(runtime_config)
    {
        environment.set("VELMORA_DATA_DIR", directory.path().string());
        flags->set_permissions_complete(true);
    }

    std::filesystem::path state_file() const { return directory.path() / "state.json"; }

    // What state.json holds now, read by the state file itself.
    Result<model::PersistedState> load_saved_state()
    {
        return model::load_persisted_state(state_file(),
            model::StateFileServices { *files, *protector, environment, host_name, system_random() });
    }

    core::StartServices start_services(std::shared_ptr<core::SavedStateStore> store = nullptr)
    {
        return core::StartServices { environment, {}, *files, *protector, host_name, *locker, displays,
            std::move(store) };
    }
    core::CoreServices core_services(core::CoreConfig config = loopback_config())
    {
        core::CoreServices services { recording.ports(), flags, clock, system_random(), runtime.executor(),
            config, runtime.realtime_executor(), runtime.blocking_executor() };
        services.relay_presence = relay_presence;
        services.membership = membership;
        return services;
    }

    Result<core::StartedCore> start(
        std::shared_ptr<core::SavedStateStore> store = nullptr, core::CoreConfig config = loopback_config())
    {
        return async::block_on(
            runtime.executor(), core::start_core(start_services(store), core_services(config)));
    }

    // Members destroyed in reverse: the clock outlives the runtime's threads, which may still be
    // finishing a handler that reads it; the runtime outlives every core a test keeps.
    ManualClock clock;
    async::Runtime runtime;
    TemporaryDirectory directory;
    FakeEnvironment environment;
    std::unique_ptr<model::FileOperations> files = platform::make_system_file_operations();
    std::unique_ptr<model::DataProtector> protector = platform::make_plain_data_protector();
    std::unique_ptr<model::FileLocker> locker = platform::make_system_file_locker();
    FixedHostName host_name;
    platform::sim::SimDisplays displays;
    std::shared_ptr<core::ProcessFlags> flags = std::make_shared<core::ProcessFlags>();
    RecordingPorts recording;
    std::shared_ptr<FakeRelayPresence> relay_presence = std::make_shared<FakeRelayPresence>();
    // Handed to the cores started from here.
    std::shared_ptr<core::MembershipListener> membership;
};

// Reads the whole file, or an empty text when it cannot.
inline std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace velmora::testing
