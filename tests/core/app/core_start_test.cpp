// The core start on a real temporary data directory: state, sockets, lock, key failure, session
// ids, and the accessors a fresh core answers.

#include "core/core_accessors.hpp"
#include "core/support/core_harness.hpp"
#include "model/state/state_file.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

namespace asio = boost::asio;

// The state file store, with the loaded key replaced: the file itself can't hold a key text the
// loader accepts and the key decoder refuses, so the decoder's refusal is reached this way.
class BadKeyStore final : public core::SavedStateStore {
public:
    explicit BadKeyStore(std::shared_ptr<core::SavedStateStore> inner)
        : m_inner(std::move(inner))
    {
    }
    Result<model::PersistedState> load(const std::filesystem::path& path) override
    {
        auto state = m_inner->load(path);
        if (state) state->device.privateKey = model::SecretText("not-a-key");
        return state;
    }
    Result<void> save(const std::filesystem::path& path, const model::PersistedState& state) override
    {
        return m_inner->save(path, state);
    }

private:
    std::shared_ptr<core::SavedStateStore> m_inner;
};

TEST(CoreStart, FreshDirectoryCreatesStateBindsBothPortsAndAnswersAccessors)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started) << started.error().chain_text();
    auto& core = *started->core;

    auto saved = harness.load_saved_state();
    ASSERT_TRUE(saved) << saved.error().chain_text();
    auto identity = core::device_identity(core);
    EXPECT_EQ(identity, saved->device.identity);

    ASSERT_NE(core.tcp_port(), 0);
    ASSERT_NE(core.udp_port(), 0);
    EXPECT_EQ(started->listener.local_endpoint().port(), core.tcp_port());
    EXPECT_EQ(core.udp_socket()->local_endpoint().port(), core.udp_port());
    asio::io_context context;
    asio::ip::tcp::socket client(context);
    boost::system::error_code error;
    client.connect({ asio::ip::make_address("127.0.0.1"), core.tcp_port() }, error);
    EXPECT_FALSE(error) << error.message();

    // The static key is the one of the identity, read as one pair.
    auto pair = core::identity_and_static_key(core);
    ASSERT_TRUE(pair.static_key);
    auto public_key = model::x25519_public_key(*pair.static_key);
    ASSERT_TRUE(public_key);
    EXPECT_EQ(model::public_key_text(*public_key), pair.identity.publicKey);

    EXPECT_FALSE(core::group_package(core));
    EXPECT_TRUE(core::relay_peer_keys(core).empty());
    EXPECT_FALSE(core.lan_peers().find(identity.id));
    EXPECT_EQ(core.counters().realtime_sequence.load(), 1u);
    EXPECT_EQ(core.lifecycle().membership_generation(), 0u);
    EXPECT_EQ(core.routing_view()->own_id, identity.id);

    auto own = core::own_member_record(core);
    EXPECT_EQ(own.id, identity.id);
    EXPECT_TRUE(own.online);
    EXPECT_FALSE(own.paused);
    EXPECT_EQ(own.lastSeenMs, 0u);
}

TEST(CoreStart, EffectiveSettingsPauseSharingWhilePermissionsAreIncomplete)
{
    CoreHarness harness;
    harness.flags->set_permissions_complete(false);
    auto started = harness.start();
    ASSERT_TRUE(started) << started.error().chain_text();
    auto& core = *started->core;
    EXPECT_FALSE(core.group().lock()->settings.sharingPaused);
    EXPECT_TRUE(core::effective_settings(core).sharingPaused);
    EXPECT_TRUE(core::own_member_record(core).paused);
    harness.flags->set_permissions_complete(true);
    EXPECT_FALSE(core::effective_settings(core).sharingPaused);
}

TEST(CoreStart, InvalidPrivateKeyStopsTheStartAndLeavesTheFileAsSaved)
{
    CoreHarness harness;
    {
        auto first = harness.start();
        ASSERT_TRUE(first) << first.error().chain_text();
        first->core->shutdown();
    }
    std::string before = file_text(harness.state_file());
    ASSERT_FALSE(before.empty());

    auto inner = core::make_state_file_store(
        { *harness.files, *harness.protector, harness.environment, harness.host_name, system_random() });
    auto started = harness.start(std::make_shared<BadKeyStore>(inner));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), core::invalid_private_key_text);
    ASSERT_NE(started.error().cause(), nullptr); // the decoder's error
    EXPECT_EQ(file_text(harness.state_file()), before);
    // The failed start released the directory again.
    EXPECT_TRUE(harness.start());
}

TEST(CoreStart, UnreadableKeyInTheFileIsRefusedByTheLoaderAndTheFileIsKept)
{
    CoreHarness harness;
    {
        auto first = harness.start();
        ASSERT_TRUE(first) << first.error().chain_text();
    }
    std::string text = file_text(harness.state_file());
    auto at = text.find("\"privateKey\": \"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 15, 4, "!!!!");
    std::ofstream(harness.state_file(), std::ios::binary | std::ios::trunc) << text;

    auto started = harness.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), "saved Velmora state is invalid");
    EXPECT_EQ(file_text(harness.state_file()), text);
}

TEST(CoreStart, SecondStartOnTheSameDirectoryFailsAtOnceAndTouchesNothing)
{
    CoreHarness harness;
    auto first = harness.start();
    ASSERT_TRUE(first) << first.error().chain_text();
    std::string before = file_text(harness.state_file());

    auto second = harness.start();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), core::already_running_text);
    EXPECT_EQ(file_text(harness.state_file()), before);
    // The first goes on.
    EXPECT_EQ(core::device_identity(*first->core).id, harness.load_saved_state()->device.identity.id);
}

TEST(CoreStart, TwoStartsGiveDifferentSessionIdsAndKeepTheIdentity)
{
    CoreHarness harness;
    model::SessionId first_session {};
    std::string first_id;
    {
        auto first = harness.start();
        ASSERT_TRUE(first) << first.error().chain_text();
        first_session = first->core->realtime_session_id();
        first_id = core::device_identity(*first->core).id;
    }
    auto second = harness.start();
    ASSERT_TRUE(second) << second.error().chain_text();
    EXPECT_NE(second->core->realtime_session_id(), first_session);
    EXPECT_EQ(core::device_identity(*second->core).id, first_id);
}

TEST(CoreStart, BindFailureIsTheSystemsError)
{
    CoreHarness harness;
    core::CoreConfig config = loopback_config();
    config.bind_address = "not an address";
    auto started = harness.start(nullptr, config);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().cause(), nullptr);
    EXPECT_FALSE(started.error().message().empty());
}

// The handle a port is built with before the core exists.
Result<core::StartedCore> start_with_handle(CoreHarness& harness, std::shared_ptr<core::CoreHandle> handle)
{
    auto services = harness.core_services();
    services.handle = std::move(handle);
    return async::block_on(
        harness.runtime.executor(), core::start_core(harness.start_services(), std::move(services)));
}

TEST(CoreStart, TheStartFillsThePortsHandleWhichNeverKeepsTheCoreAlive)
{
    CoreHarness harness;
    auto handle = std::make_shared<core::CoreHandle>();
    EXPECT_EQ(handle->lock(), nullptr) << "no core before the start";
    auto started = start_with_handle(harness, handle);
    ASSERT_TRUE(started) << started.error().chain_text();
    EXPECT_EQ(handle->lock(), started->core);

    std::weak_ptr<core::AppCore> core = started->core;
    started->core.reset();
    EXPECT_TRUE(core.expired()) << "the handle the core holds through its services is weak";
    EXPECT_EQ(handle->lock(), nullptr);
}

TEST(CoreStart, AFailedStartLeavesThePortsHandleEmpty)
{
    CoreHarness harness;
    auto first = harness.start();
    ASSERT_TRUE(first) << first.error().chain_text();
    auto handle = std::make_shared<core::CoreHandle>();
    ASSERT_FALSE(start_with_handle(harness, handle));
    EXPECT_EQ(handle->lock(), nullptr);
}

TEST(CoreStart, ShutdownStopsDiscoveryShowsTheCursorAndEndsTheCoresThreads)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started) << started.error().chain_text();
    auto& core = *started->core;
    std::atomic<bool> thread_ended { false };
    ASSERT_TRUE(core.start_thread("test-loop", [&] {
        while (!core.lifecycle().exit_requested().wait_for(std::chrono::hours(1))) { }
        thread_ended = true;
    }));
    core.shutdown();
    EXPECT_TRUE(core.is_exiting());
    EXPECT_TRUE(thread_ended);
    EXPECT_FALSE(core.udp_socket()->is_open());
    // The cursor and the releases go to the injection worker before it is told to stop; what a
    // sender pressed while discovery stopped is released after.
    EXPECT_EQ(harness.recording.log->calls(),
        (std::vector<std::string> {
            "show_cursor", "release_remote_held_input", "stop_discovery", "release_remote_held_input" }));
    core.shutdown(); // a second call does nothing
    EXPECT_EQ(harness.recording.log->calls().size(), 4u);
}

} // namespace
} // namespace velmora::testing

namespace velmora::testing {
namespace {

TEST(CoreState, ChangesRepublishTheRoutingViewAndMembershipSignalCounts)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started) << started.error().chain_text();
    auto& core = *started->core;
    auto before = core.routing_view();
    EXPECT_TRUE(before->members.empty());

    core.modify_persisted([&](model::PersistedState& state) {
        model::PersistedGroup group;
        group.state.members.push_back(core::own_member_record_of(state, core.flags()));
        group.state.members.back().paused = true;
        state.group = std::move(group);
    });
    auto after = core.routing_view();
    ASSERT_EQ(after->members.size(), 1u);
    EXPECT_TRUE(after->members[0].paused);
    EXPECT_TRUE(before->members.empty()); // a reader's old view stays as it was

    auto epoch = core.lifecycle().membership_changed().epoch();
    core.raise_membership_signal();
    EXPECT_EQ(core.lifecycle().membership_generation(), 1u);
    EXPECT_GT(core.lifecycle().membership_changed().epoch(), epoch);
}

} // namespace
} // namespace velmora::testing
