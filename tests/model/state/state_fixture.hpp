#pragma once
// A state file on the simulated platform: in-memory files, the fake protector, a fixed
// environment and host name, seeded randomness.

#include "base/base64.hpp"
#include "base/environment.hpp"
#include "base/random.hpp"
#include "model/device_key.hpp"
#include "model/state/state_file.hpp"
#include "platform/data_protection.hpp"
#include "platform/sim/fake_data_protector.hpp"
#include "platform/sim/memory_file_operations.hpp"

#include <string>

namespace velmora::testing {

inline model::SecretText key_text(std::uint64_t seed)
{
    SeededRandom random(seed);
    std::array<std::uint8_t, 32> bytes {};
    random.fill(bytes);
    return model::SecretText(base64url_encode(bytes));
}

// A state with something in every record: a group of two with a layout, a policy and a removal.
inline model::PersistedState sample_state()
{
    using namespace model;
    PersistedState state;
    state.device.identity = DeviceIdentity {
        .id = "0123456789abcdef01234567",
        .name = "Desk",
        .platform = Platform::Linux,
        .publicKey = base64url_encode(std::array<std::uint8_t, 32> { 1, 2, 3 }),
    };
    state.device.privateKey = key_text(1);
    state.device.customName = false;
    GroupState group;
    group.id = "7f9c2ba4-e88f-4e3b-9a1c-6f2d1c0b5a77";
    group.name = "Quiet Orbit";
    group.revision = 12;
    group.members.push_back(GroupMember { .id = state.device.identity.id,
        .name = "Desk",
        .platform = Platform::Linux,
        .publicKey = state.device.identity.publicKey,
        .online = true,
        .paused = false,
        .lastSeenMs = std::nullopt });
    group.members.push_back(GroupMember { .id = "fedcba9876543210fedcba98",
        .name = "Laptop \"north\"",
        .platform = Platform::Windows,
        .publicKey = base64url_encode(std::array<std::uint8_t, 32> { 9 }),
        .online = false,
        .paused = true,
        .lastSeenMs = 1718000000000 });
    group.layout.push_back(LayoutNode { .deviceId = state.device.identity.id,
        .x = 2.0,
        .y = 2.0,
        .width = 1.0,
        .height = 1.0,
        .displays = { DisplayInfo { .id = "display-1",
            .name = "Main display",
            .offsetX = 0,
            .offsetY = 0,
            .width = 1920,
            .height = 1080,
            .primary = true } } });
    group.layout.push_back(LayoutNode { .deviceId = "fedcba9876543210fedcba98",
        .x = 3.0,
        .y = 2.0,
        .width = 1.0,
        .height = 1.0,
        .displays = {} });
    group.internet = GroupInternetPolicy { .fallbackEnabled = true,
        .videoEnabled = false,
        .updatedAtMs = 1718000000001,
        .updatedBy = state.device.identity.id };
    group.removed.push_back(RemovedMember {
        .publicKey = base64url_encode(std::array<std::uint8_t, 32> { 7 }), .removedAtMs = 1717000000000 });
    state.group = PersistedGroup { .state = std::move(group), .secret = key_text(2) };
    state.settings.remoteViewEnabled = true;
    state.needsGroupName = false;
    return state;
}

class StateFileFixture {
public:
    StateFileFixture() { files.put_directory("/data"); }

    // The file text of `state` with the secrets in plain form.
    static std::string plain_text(const model::PersistedState& state)
    {
        auto plain = platform::make_plain_data_protector();
        return model::persisted_state_file_text(state, *plain).value();
    }

    platform::sim::MemoryFileOperations files;
    platform::sim::FakeDataProtector protector;
    FakeEnvironment environment { { "VELMORA_DEVICE_NAME", "Desk" } };
    model::FixedHostName host_name { "host-a" };
    SeededRandom random { 42 };
    model::StateFileServices services { files, protector, environment, host_name, random };
    const std::filesystem::path path = "/data/state.json";
};

} // namespace velmora::testing
