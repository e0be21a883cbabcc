#include "platform/mdns_daemon.hpp"
#include "support/under_wine.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <variant>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

// Wine 8 exports the DNS-SD functions as stubs that end the process when called, so there none
// of them may run: the daemon is one that finds nothing and registers nothing, and the program
// still starts, its discovery on the beacon alone.
TEST(Win32MdnsDaemon, WhereTheSystemHasNoDnsSdTheDaemonBrowsesNothingAndSaysWhyItRegistersNothing)
{
    if (!testing::running_under_wine())
        GTEST_SKIP() << "this system has DNS-SD; the tests run under wine only";
    auto daemon = make_system_mdns_daemon();
    ASSERT_TRUE(daemon) << daemon.error().chain_text();
    auto receiver = (*daemon)->browse("_velmora._tcp.local.");
    ASSERT_TRUE(receiver) << receiver.error().chain_text();
    EXPECT_TRUE(std::holds_alternative<MdnsEventReceiver::Timeout>((*receiver)->next(1ms)));

    MdnsServiceDescription service;
    service.type = "_velmora._tcp.local.";
    service.instance_name = "Desk";
    service.host_name = "desk.local.";
    service.port = 4242;
    auto registered = (*daemon)->register_service(service);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().kind(), ErrorKind::Unavailable);
    EXPECT_NE(registered.error().chain_text().find("DNS-SD"), std::string::npos)
        << registered.error().chain_text();

    EXPECT_TRUE((*daemon)->shutdown().get());
    EXPECT_TRUE(std::holds_alternative<MdnsEventReceiver::Closed>((*receiver)->next(0ms)));
}

} // namespace
} // namespace velmora::platform
