// The retried delivery of a local clipboard over a started core whose network port is scripted:
// which members fail, how long a failing send takes on the manual clock. The waits go through
// the config's hook, which records them and moves the clock, so the schedule is checked exactly.
#include "base/base64.hpp"
#include "base/log_capture.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/clipboard_delivery.hpp"
#include "clipboard/clipboard_echo_guard.hpp"
#include "core/clipboard_view.hpp"
#include "core/core_accessors.hpp"
#include "core/support/core_harness.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "support/recording_network_port.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace velmora::clipboard {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::string_view member_b = "bbbbbbbbbbbbbbbbbbbbbbbb";
constexpr std::string_view member_c = "cccccccccccccccccccccccc";

// Sends that succeed unless the member is listed as unreachable; a failing send takes 50 ms of
// the manual clock, as a connection attempt that runs into its deadline would. Only clipboard
// bundles get through.
class ScriptedReach {
public:
    explicit ScriptedReach(ManualClock& clock)
        : m_clock(clock)
    {
    }
    testing::RecordingNetworkPort::MemberSend sender()
    {
        return [this](std::string member_id, protocol::WireMessage message) {
            return send(
                this, std::move(member_id), std::holds_alternative<protocol::ClipboardBundle>(message));
        };
    }
    void set_unreachable(std::set<std::string> members)
    {
        std::lock_guard lock(m_mutex);
        m_unreachable = std::move(members);
    }

private:
    static async::Task<Result<void>> send(ScriptedReach* self, std::string member_id, bool bundle)
    {
        bool reachable = bundle;
        {
            std::lock_guard lock(self->m_mutex);
            if (self->m_unreachable.contains(member_id)) reachable = false;
        }
        if (reachable) co_return Result<void> {};
        self->m_clock.advance(50ms);
        co_return fail("target computer is offline");
    }

    ManualClock& m_clock;
    std::mutex m_mutex;
    std::set<std::string> m_unreachable;
};

struct Delivery {
    Delivery()
    {
        auto services = harness.core_services();
        services.ports.network = sends;
        auto started = async::block_on(
            harness.runtime.executor(), core::start_core(harness.start_services(), std::move(services)));
        EXPECT_TRUE(started) << started.error().chain_text();
        core = started->core;
        bundle.id = "5a0d2b6e-3f7c-4e21-8d4b-6a2f0c9e1b37";
        bundle.origin_device_id = core::device_identity(*core).id;
        bundle.text = "copied";
        fingerprint = fingerprint_clipboard_bundle(bundle);
        echo_guard->fingerprint.with([&](std::optional<std::string>& stored) { stored = fingerprint; });
        config.wait = [this](std::chrono::milliseconds wait) -> async::Task<void> {
            {
                std::lock_guard lock(mutex);
                waits.push_back(wait);
            }
            if (during_wait) during_wait(*this);
            harness.clock.advance(wait);
            co_return;
        };
    }
    ~Delivery() { core->shutdown(); }

    void form_group(std::vector<std::string_view> others)
    {
        core->modify_persisted([&](model::PersistedState& state) {
            model::PersistedGroup group;
            group.state.id = "group-1";
            group.state.name = "Desk";
            group.state.members.push_back(core::member_from_identity(state.device.identity));
            for (auto id : others) {
                model::GroupMember member;
                member.id = std::string(id);
                member.name = "Desk " + std::string(id.substr(0, 1));
                group.state.members.push_back(member);
            }
            group.secret = model::SecretText(base64url_encode(std::vector<std::uint8_t>(32, 7)));
            state.group = std::move(group);
        });
    }
    void run()
    {
        async::block_on(harness.runtime.executor(),
            deliver_clipboard_bundle(bundle, fingerprint,
                core::make_clipboard_view(std::make_shared<core::CoreHandle>(core)), last_fingerprint(),
                config));
    }

    testing::CoreHarness harness;
    ScriptedReach reach { harness.clock };
    std::shared_ptr<testing::RecordingNetworkPort> sends = std::make_shared<testing::RecordingNetworkPort>(
        testing::RecordingNetworkPort::Options { .send_to_member = reach.sender(), .clock = &harness.clock });
    std::shared_ptr<ClipboardFingerprint> last_fingerprint() const
    {
        return { echo_guard, &echo_guard->fingerprint };
    }

    std::shared_ptr<core::AppCore> core;
    // The clipboard port's, whose local copy is being delivered.
    std::shared_ptr<ClipboardEchoGuard> echo_guard = std::make_shared<ClipboardEchoGuard>();
    protocol::ClipboardBundle bundle;
    std::string fingerprint;
    ClipboardDeliveryConfig config;
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;
    std::function<void(Delivery&)> during_wait;
};

TEST(ClipboardDelivery, AloneOrPausedNothingIsSent)
{
    {
        CapturedLog log;
        Delivery delivery;
        delivery.form_group({});
        delivery.run();
        EXPECT_TRUE(delivery.sends->sends().empty());
        EXPECT_TRUE(log.contains("clipboard update has no reachable group recipients"));
    }
    {
        CapturedLog log;
        Delivery delivery;
        delivery.form_group({ member_b });
        delivery.core->modify_persisted(
            [](model::PersistedState& state) { state.settings.sharingPaused = true; });
        delivery.run();
        EXPECT_TRUE(delivery.sends->sends().empty());
        EXPECT_FALSE(log.contains("clipboard"));
    }
}

TEST(ClipboardDelivery, EveryReachableMemberGetsItInOneAttempt)
{
    CapturedLog log;
    Delivery delivery;
    delivery.form_group({ member_b, member_c });
    delivery.run();
    EXPECT_EQ(delivery.sends->sends_to(member_b).size(), 1u);
    EXPECT_EQ(delivery.sends->sends_to(member_c).size(), 1u);
    EXPECT_TRUE(delivery.waits.empty());
    EXPECT_TRUE(log.contains("clipboard bundle delivered attempts=1 recipients=2"));
}

TEST(ClipboardDelivery, AnUnreachableMemberIsTriedTenTimesOnTheScheduleCountedFromEachAttemptsEnd)
{
    CapturedLog log;
    Delivery delivery;
    delivery.form_group({ member_b, member_c });
    delivery.reach.set_unreachable({ std::string(member_c) });
    delivery.run();

    EXPECT_EQ(delivery.sends->sends_to(member_b).size(), 1u);
    const auto tries = delivery.sends->sends_to(member_c);
    ASSERT_EQ(tries.size(), 10u);
    const std::vector<std::chrono::milliseconds> schedule { 200ms, 400ms, 800ms, 1200ms, 1800ms, 2500ms,
        3500ms, 5000ms, 8000ms };
    EXPECT_THAT(delivery.waits, ElementsAreArray(schedule));
    // Each wait starts when the attempt before has ended, its 50 ms failing send included.
    for (std::size_t attempt = 1; attempt < tries.size(); ++attempt)
        EXPECT_EQ(tries[attempt] - tries[attempt - 1], 50ms + schedule[attempt - 1])
            << "attempt " << attempt + 1;
    EXPECT_EQ(log.count_containing("clipboard delivery attempt "), 10u);
    EXPECT_TRUE(log.contains(
        "clipboard delivery attempt 10 to " + std::string(member_c) + " failed: target computer is offline"));
    EXPECT_TRUE(log.contains("clipboard delivery exhausted retries for " + std::string(member_c)));
    EXPECT_FALSE(log.contains("clipboard bundle delivered"));
}

TEST(ClipboardDelivery, ANewerClipboardOrAPauseCancelsAtTheNextAttemptButTurningClipboardOffDoesNot)
{
    struct Case {
        std::string name;
        std::function<void(Delivery&)> change;
        bool cancelled;
    };
    const std::vector<Case> cases {
        { "a newer local copy",
            [](Delivery& running) {
                running.echo_guard->fingerprint.with(
                    [](std::optional<std::string>& stored) { stored = "newer"; });
            },
            true },
        { "a clipboard received from another member",
            [](Delivery& running) {
                running.echo_guard->fingerprint.with(
                    [](std::optional<std::string>& stored) { stored = std::string(64, 'f'); });
            },
            true },
        { "sharing paused",
            [](Delivery& running) {
                running.core->modify_persisted(
                    [](model::PersistedState& state) { state.settings.sharingPaused = true; });
            },
            true },
        { "clipboard sharing turned off",
            [](Delivery& running) {
                running.core->modify_persisted(
                    [](model::PersistedState& state) { state.settings.clipboardEnabled = false; });
            },
            false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CapturedLog log;
        Delivery delivery;
        delivery.form_group({ member_b });
        delivery.reach.set_unreachable({ std::string(member_b) });
        delivery.during_wait = [&](Delivery& running) {
            if (running.waits.size() == 1) test.change(running);
        };
        delivery.run();
        if (test.cancelled) {
            EXPECT_EQ(delivery.sends->sends_to(member_b).size(), 1u);
            EXPECT_EQ(log.count_containing("cancelled superseded clipboard delivery"), 1u);
        } else {
            EXPECT_EQ(delivery.sends->sends_to(member_b).size(), 10u);
            EXPECT_FALSE(log.contains("cancelled superseded clipboard delivery"));
        }
    }
}

} // namespace
} // namespace velmora::clipboard
