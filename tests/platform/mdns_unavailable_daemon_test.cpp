// The daemon of a system without mDNS: discovery runs on with the beacon, so the daemon must
// answer every call as the browser and the advertiser expect, and say why it registers nothing.

#include "platform/mdns_unavailable_daemon.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <variant>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view type = "_velmora._tcp.local.";

MdnsServiceDescription description(std::string instance)
{
    MdnsServiceDescription service;
    service.type = std::string(type);
    service.instance_name = std::move(instance);
    service.host_name = "desk.local.";
    service.port = 4242;
    return service;
}

bool closed(MdnsEventReceiver& receiver)
{
    return std::holds_alternative<MdnsEventReceiver::Closed>(receiver.next(0ms));
}

std::shared_ptr<MdnsDaemon> daemon()
{
    return make_unavailable_mdns_daemon(Error(ErrorKind::Unavailable, "no DNS-SD here"));
}

TEST(UnavailableMdnsDaemon, ABrowseFindsNothingUntilItIsStoppedOrReplaced)
{
    auto mdns = daemon();
    auto first = mdns->browse(type);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<MdnsEventReceiver::Timeout>((*first)->next(1ms)));
    // A renewal browses the type again: the old receiver closes, the new one waits.
    auto second = mdns->browse(type);
    ASSERT_TRUE(second);
    EXPECT_TRUE(closed(**first));
    EXPECT_FALSE(closed(**second));
    ASSERT_TRUE(mdns->stop_browse(type));
    EXPECT_TRUE(closed(**second));
    // Stopping a type not browsed does nothing.
    EXPECT_TRUE(mdns->stop_browse("_other._tcp.local."));
}

TEST(UnavailableMdnsDaemon, RegistrationsFailWithTheReasonOrTheDescriptionsFault)
{
    auto mdns = daemon();
    struct Case {
        const char* why;
        MdnsServiceDescription service;
        const char* error;
    };
    const Case cases[] = {
        { "a valid instance is refused for the daemon's reason", description("Desk"), "no DNS-SD here" },
        { "an invalid one is refused for its own fault first", description(""),
            "invalid service instance name" },
    };
    for (const Case& each : cases) {
        auto registered = mdns->register_service(each.service);
        ASSERT_FALSE(registered) << each.why;
        EXPECT_NE(registered.error().chain_text().find(each.error), std::string::npos)
            << each.why << ": " << registered.error().chain_text();
    }
}

TEST(UnavailableMdnsDaemon, WithdrawalsSucceedAndTheShutDownClosesEveryBrowse)
{
    auto mdns = daemon();
    auto receiver = mdns->browse(type);
    ASSERT_TRUE(receiver);
    EXPECT_TRUE(mdns->unregister("Desk._velmora._tcp.local.").get());
    EXPECT_TRUE(mdns->shutdown().get());
    EXPECT_TRUE(closed(**receiver));
    EXPECT_FALSE(mdns->browse(type));
}

} // namespace
} // namespace velmora::platform
