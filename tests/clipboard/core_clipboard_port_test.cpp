// Clipboard sharing over a started AppCore: the watcher thread of the core, the gates read from
// the saved settings and group, the apply with its pulse and snapshot, and the echo guard kept
// in the core. The clipboard is the simulated one; the core's other ports record their calls.
#include "base/base64.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/core_clipboard_port.hpp"
#include "core/core_accessors.hpp"
#include "core/snapshot.hpp"
#include "core/support/core_harness.hpp"
#include "platform/sim/sim_clipboard.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace velmora::clipboard {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view other_member = "bbbbbbbbbbbbbbbbbbbbbbbb";

// What the delivery seam was handed, in order.
class RecordedDeliveries {
public:
    ClipboardDelivery delivery()
    {
        return [this](const std::shared_ptr<core::ClipboardView>&, std::shared_ptr<ClipboardFingerprint>,
                   protocol::ClipboardBundle bundle, std::string fingerprint) {
            std::lock_guard lock(m_mutex);
            m_bundles.push_back({ std::move(bundle), std::move(fingerprint) });
            m_changed.notify_all();
        };
    }
    // Bounded: a watcher that never reports fails the test instead of hanging it.
    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_bundles.size() >= count; });
    }
    std::vector<std::pair<protocol::ClipboardBundle, std::string>> all()
    {
        std::lock_guard lock(m_mutex);
        return m_bundles;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<protocol::ClipboardBundle, std::string>> m_bundles;
};

platform::ClipboardContent text(std::string value)
{
    platform::ClipboardContent content;
    content.text = std::move(value);
    return content;
}

struct SharedClipboard {
    explicit SharedClipboard(std::shared_ptr<platform::Clipboard> system = nullptr)
    {
        if (!system) system = sim;
        auto handle = std::make_shared<core::CoreHandle>();
        port = std::make_shared<CoreClipboardPort>(
            core::make_clipboard_view(handle), std::move(system), deliveries.delivery());
        auto services = harness.core_services();
        services.ports.clipboard = port;
        services.handle = handle;
        auto started = async::block_on(
            harness.runtime.executor(), core::start_core(harness.start_services(), std::move(services)));
        EXPECT_TRUE(started) << started.error().chain_text();
        core = started->core;
    }
    ~SharedClipboard()
    {
        // Joins the watcher thread.
        if (core) core->shutdown();
    }

    // This computer and member B side by side, B to the right.
    void join_group()
    {
        core->modify_persisted([](model::PersistedState& state) {
            model::PersistedGroup group;
            group.state.id = "group-1";
            group.state.name = "Desk";
            group.state.members.push_back(core::member_from_identity(state.device.identity));
            model::GroupMember other;
            other.id = std::string(other_member);
            other.name = "Desk B";
            group.state.members.push_back(other);
            group.state.layout.push_back({ state.device.identity.id, 0, 0, 1, 1, {} });
            group.state.layout.push_back({ std::string(other_member), 1, 0, 1, 1, {} });
            group.secret = model::SecretText(base64url_encode(std::vector<std::uint8_t>(32, 7)));
            state.group = std::move(group);
        });
    }
    void change_settings(const std::function<void(model::AppSettings&)>& change)
    {
        core->modify_persisted([&](model::PersistedState& state) { change(state.settings); });
    }
    void start_watching()
    {
        ASSERT_TRUE(core->ports().clipboard->start_watcher());
        ASSERT_TRUE(sim->wait_listening(10s));
    }
    std::optional<std::string> stored_fingerprint() { return port->last_fingerprint(); }

    testing::CoreHarness harness;
    std::shared_ptr<platform::SimClipboard> sim = std::make_shared<platform::SimClipboard>();
    RecordedDeliveries deliveries;
    std::shared_ptr<CoreClipboardPort> port;
    std::shared_ptr<core::AppCore> core;
};

protocol::ClipboardBundle from_b(std::string value)
{
    protocol::ClipboardBundle bundle;
    bundle.id = "5a0d2b6e-3f7c-4e21-8d4b-6a2f0c9e1b37";
    bundle.origin_device_id = std::string(other_member);
    bundle.created_at_ms = 5;
    bundle.text = std::move(value);
    return bundle;
}

TEST(CoreClipboard, ALocalCopyIsHandedToTheDeliveryWithItsFingerprintStoredByThePort)
{
    SharedClipboard shared;
    shared.join_group();
    shared.start_watching();
    shared.sim->copy_from_other_program(text("copied on this computer"));
    ASSERT_TRUE(shared.deliveries.wait_for(1));
    auto [bundle, fingerprint] = shared.deliveries.all().front();
    EXPECT_EQ(bundle.text, "copied on this computer");
    EXPECT_EQ(bundle.origin_device_id, core::device_identity(*shared.core).id);
    EXPECT_EQ(fingerprint, fingerprint_clipboard_bundle(bundle));
    EXPECT_EQ(shared.stored_fingerprint(), fingerprint);
}

TEST(CoreClipboard, ClosedGatesSendNothingAndLeaveTheFingerprintAlone)
{
    struct Case {
        const char* reason;
        bool group;
        std::function<void(SharedClipboard&)> close;
    };
    const std::vector<Case> cases {
        { "no group", false, [](SharedClipboard&) {} },
        { "clipboard sharing off", true,
            [](SharedClipboard& shared) {
                shared.change_settings(
                    [](model::AppSettings& settings) { settings.clipboardEnabled = false; });
            } },
        { "sharing paused", true,
            [](SharedClipboard& shared) {
                shared.change_settings([](model::AppSettings& settings) { settings.sharingPaused = true; });
            } },
        { "permissions incomplete", true,
            [](SharedClipboard& shared) { shared.harness.flags->set_permissions_complete(false); } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        SharedClipboard shared;
        if (test.group) shared.join_group();
        test.close(shared);
        shared.start_watching();
        shared.sim->copy_from_other_program(text("held back"));
        // The listener counts a notification as taken once its handler has returned.
        ASSERT_TRUE(shared.sim->wait_notifications_taken(10s));
        EXPECT_TRUE(shared.deliveries.all().empty());
        EXPECT_FALSE(shared.stored_fingerprint());
    }
}

TEST(CoreClipboard, AReceivedBundleIsWrittenPulsedTowardTheSenderAndNotSentBack)
{
    SharedClipboard shared;
    shared.join_group();
    shared.start_watching();
    const auto bundle = from_b("from the desk on the right");
    auto applied = shared.core->ports().clipboard->apply_clipboard_bundle(bundle, std::string(other_member));
    ASSERT_TRUE(applied) << applied.error().chain_text();
    EXPECT_EQ(shared.sim->content().text, "from the desk on the right");
    EXPECT_EQ(shared.stored_fingerprint(), fingerprint_clipboard_bundle(bundle));

    auto& shell = *shared.harness.recording.shell;
    ASSERT_EQ(shell.event_count(model::clipboard_pulse_event), 1u);
    for (const auto& event : shell.events()) {
        if (event.name != model::clipboard_pulse_event) continue;
        EXPECT_NE(event.payload.find("\"originName\":\"Desk B\""), std::string::npos) << event.payload;
        EXPECT_NE(event.payload.find("\"direction\":\"right\""), std::string::npos) << event.payload;
        EXPECT_NE(event.payload.find("\"formats\":[\"text/plain\"]"), std::string::npos) << event.payload;
    }
    EXPECT_GE(shell.event_count(model::snapshot_event), 1u);

    // The same bundle again changes nothing.
    const auto events_before = shell.events().size();
    ASSERT_TRUE(shared.core->ports().clipboard->apply_clipboard_bundle(bundle, std::string(other_member)));
    EXPECT_EQ(shell.events().size(), events_before);

    shared.sim->copy_from_other_program(text("copied after the apply"));
    ASSERT_TRUE(shared.deliveries.wait_for(1));
    auto all = shared.deliveries.all();
    ASSERT_EQ(all.size(), 1u) << "the applied bundle was sent back";
    EXPECT_EQ(all[0].first.text, "copied after the apply");
}

TEST(CoreClipboard, ASenderOutsideTheGroupIsReportedAfterTheWriteWithoutPulse)
{
    SharedClipboard shared;
    auto bundle = from_b("from a stranger");
    bundle.origin_device_id = "cccccccccccccccccccccccc";
    shared.join_group();
    auto applied = shared.core->ports().clipboard->apply_clipboard_bundle(bundle, bundle.origin_device_id);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "clipboard sender is not in this group");
    EXPECT_EQ(shared.sim->content().text, "from a stranger");
    EXPECT_EQ(shared.harness.recording.shell->event_count(model::clipboard_pulse_event), 0u);
}

TEST(CoreClipboard, AClipboardThatCannotBeReachedShowsTheStartNotice)
{
    SharedClipboard shared(platform::make_unavailable_clipboard(Error::from_text("no X server")));
    ASSERT_TRUE(shared.core->ports().clipboard->start_watcher());
    // The notice comes from the watcher thread; shutdown joins it first.
    shared.core->shutdown();
    const auto snapshot = core::build_snapshot(*shared.core);
    EXPECT_EQ(snapshot.runtime.lastError, "Clipboard sharing could not start: no X server");
}

} // namespace
} // namespace velmora::clipboard
