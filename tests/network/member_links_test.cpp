// Outgoing member links between real cores on loopback, the relay path through the fake relay
// worker: the path chosen for each purpose and policy, every error text, the fallback from a
// LAN connect that is never answered, and the back-off that follows it.

#include "network/member_links.hpp"
#include "network/support/link_nodes.hpp"
#include "protocol/secure/secure_message.hpp"

#include <gtest/gtest.h>

namespace velmora::network {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using model::ConnectionPath;
using testing::FakeRelay;
using testing::InternetPolicy;
using testing::LinkNode;

// The links `from` opens to `to`, described by their path or their error with its causes.
std::string open_text(LinkNode& from, LinkNode& to, LinkPurpose purpose)
{
    auto opened = from.run(open_member_link(from.core, from.context, to.id(), purpose));
    if (!opened) return "error: " + opened.error().chain_text();
    return std::string("path: ") + std::string(model::enum_name(opened->path));
}

std::uint32_t backoff_failures(LinkNode& node, const std::string& id)
{
    auto backoff = node.core->presence().lan_backoff(id);
    return backoff ? backoff->failures : 0u;
}

enum class Lan { Heard, Unheard, DeadPort };
enum class Relay { Offline, Online };

struct PathCase {
    const char* name;
    InternetPolicy policy;
    Lan lan;
    Relay relay;
    FakeRelay::Mode mode;
    LinkPurpose purpose;
    std::string expected; // "path: lan", or "error: " and the chain
};

TEST(MemberLinks, PathAndErrorForEachPurposeAndPolicy)
{
    auto relay = std::make_shared<FakeRelay>();
    // The relay handshake's wait outlasts the real-time relay deadline, as 4 s does 2 s.
    auto config = testing::fast_network_config();
    config.secure.relay_handshake_timeout = 1500ms;
    LinkNode a(relay, config), b(relay, config);
    using Mode = FakeRelay::Mode;
    const InternetPolicy off { false, false }, fallback { true, false }, all { true, true };
    const std::vector<PathCase> cases {
        { "lan first", all, Lan::Heard, Relay::Online, Mode::Answer, LinkPurpose::Control, "path: lan" },
        { "relay when unheard", fallback, Lan::Unheard, Relay::Online, Mode::Answer, LinkPurpose::Realtime,
            "path: relay" },
        { "control offline", off, Lan::Unheard, Relay::Online, Mode::Answer, LinkPurpose::Control,
            "error: target computer is offline" },
        { "video offline", off, Lan::Unheard, Relay::Online, Mode::Answer, LinkPurpose::Video,
            "error: target computer is offline" },
        { "video needs its switch", fallback, Lan::Unheard, Relay::Online, Mode::Answer, LinkPurpose::Video,
            "error: video over the Internet is turned off" },
        { "video with both", all, Lan::Unheard, Relay::Online, Mode::Answer, LinkPurpose::Video,
            "path: relay" },
        { "not on the relay", fallback, Lan::Unheard, Relay::Offline, Mode::Answer, LinkPurpose::Control,
            "error: the computer is not reachable through the Internet relay" },
        { "worker stopped", fallback, Lan::Unheard, Relay::Online, Mode::Stopped, LinkPurpose::Control,
            "error: encrypted relay worker stopped" },
        { "reply dropped", fallback, Lan::Unheard, Relay::Online, Mode::DropReply, LinkPurpose::Control,
            "error: encrypted relay session ended" },
        { "worker refused", fallback, Lan::Unheard, Relay::Online, Mode::Fail, LinkPurpose::Control,
            "error: relay refused the session" },
        { "control handshake unanswered", fallback, Lan::Unheard, Relay::Online, Mode::Unanswered,
            LinkPurpose::Control,
            "error: peer-to-peer encryption over the relay failed: secure relay handshake timed out: "
            "deadline of "
            "1500 ms elapsed" },
        { "real-time deadline first", fallback, Lan::Unheard, Relay::Online, Mode::Unanswered,
            LinkPurpose::Realtime, "error: the Internet relay did not connect in time" },
        { "relay hangs", fallback, Lan::Unheard, Relay::Online, Mode::Hang, LinkPurpose::Realtime,
            "error: the Internet relay did not connect in time" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        testing::form_group({ &a, &b }, item.policy);
        a.core->lan_peers().clear();
        if (item.lan == Lan::Heard) a.hear_on_lan(b);
        if (item.lan == Lan::DeadPort) a.hear_on_lan(b, dead_port(a));
        if (item.relay == Relay::Online)
            a.see_on_relay(b);
        else
            a.lose_on_relay(b);
        relay->set_mode(item.mode);
        EXPECT_EQ(open_text(a, b, item.purpose), item.expected);
    }
}

TEST(MemberLinks, RefusesWhoIsNotATrustedMember)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay), outsider(relay);
    testing::form_group({ &a, &b }, { true, true });
    a.hear_on_lan(outsider);
    a.see_on_relay(outsider);
    EXPECT_EQ(open_text(a, outsider, LinkPurpose::Control), "error: target is not a trusted group member");
    auto sent = a.run(send_to_member(a.core, a.context, outsider.id(), protocol::PingMessage {}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().chain_text(), "target is not a trusted group member");
}

TEST(MemberLinks, FailedLanWithoutRelayGivesTheLanErrorAndBacksOff)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay);
    testing::form_group({ &a, &b }, { false, false });
    const auto port = dead_port(a);
    a.hear_on_lan(b, port);
    auto text = open_text(a, b, LinkPurpose::Control);
    EXPECT_TRUE(text.starts_with("error: could not connect to 127.0.0.1:" + std::to_string(port))) << text;
    EXPECT_EQ(backoff_failures(a, b.id()), 1u);
    // Without the relay the LAN is tried again, back-off or not.
    text = open_text(a, b, LinkPurpose::Control);
    EXPECT_EQ(backoff_failures(a, b.id()), 2u);
}

TEST(MemberLinks, ControlLinksUseTheRelayWhileTheHoldRuns)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay);
    testing::form_group({ &a, &b }, { false, false });
    a.see_on_relay(b);
    a.core->relay_hold().hold_until(a.harness.clock.now() + 1s);
    EXPECT_EQ(open_text(a, b, LinkPurpose::Control), "path: relay");
    EXPECT_EQ(open_text(a, b, LinkPurpose::Realtime), "error: target computer is offline");
    a.harness.clock.advance(1s); // the hold ends at its instant
    EXPECT_EQ(open_text(a, b, LinkPurpose::Control), "error: target computer is offline");
}

// A listener that is never accepted completes TCP connects from its backlog and then says
// nothing: the LAN handshake waits out its deadline.
TEST(MemberLinks, UnansweredLanConnectFallsBackToTheRelayAndBacksOff)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay);
    testing::form_group({ &a, &b }, { true, false });
    tcp::acceptor silent(a.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    silent.listen();
    a.hear_on_lan(b, silent.local_endpoint().port());
    a.see_on_relay(b);

    EXPECT_EQ(open_text(a, b, LinkPurpose::Realtime), "path: relay");
    EXPECT_EQ(backoff_failures(a, b.id()), 1u);
    EXPECT_EQ(relay->priority_sessions(), 1u);
    // While the back-off runs and the relay has the member, the LAN is not tried again.
    EXPECT_EQ(open_text(a, b, LinkPurpose::Realtime), "path: relay");
    EXPECT_EQ(backoff_failures(a, b.id()), 1u);
    // Without the member on the relay it is.
    a.lose_on_relay(b);
    auto text = open_text(a, b, LinkPurpose::Realtime);
    EXPECT_EQ(text, "error: the computer is not reachable through the Internet relay");
    EXPECT_EQ(backoff_failures(a, b.id()), 2u);
}

TEST(MemberLinks, SendToMemberDeliversOverEitherPath)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay);
    testing::form_group({ &a, &b }, { true, false });
    a.see_on_relay(b);
    model::DatagramPayload payload;
    payload.sequence = 41;
    payload.event = model::RemoteInput { model::PointerInput { 0.25, 0.5 } };
    ASSERT_TRUE(a.run(send_to_member(a.core, a.context, b.id(), payload)));
    a.hear_on_lan(b);
    payload.sequence = 42;
    ASSERT_TRUE(a.run(a.core->ports().network->send_to_member(b.id(), payload)));
    ASSERT_TRUE(b.receiver->wait_for(2));
    auto received = b.receiver->received();
    EXPECT_EQ(received[0].payload.sequence, 41u);
    EXPECT_EQ(received[1].payload.sequence, 42u);
    EXPECT_TRUE(received[0].over_relay);
    EXPECT_FALSE(received[1].over_relay);
    EXPECT_NE(received[0].link_id, received[1].link_id); // each message has a link of its own
}

} // namespace
} // namespace velmora::network
