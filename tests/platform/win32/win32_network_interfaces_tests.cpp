#include "platform/network_interfaces.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

namespace ip = boost::asio::ip;

TEST(Win32NetworkInterfaces, LoopbackIsListedWithItsNetmask)
{
    auto listed = make_system_network_interfaces()->list();
    ASSERT_TRUE(listed.has_value()) << listed.error().chain_text();
    const auto loopback = std::find_if(listed->begin(), listed->end(), [](const InterfaceAddress& entry) {
        return entry.address == ip::address(ip::address_v4::loopback());
    });
    ASSERT_NE(loopback, listed->end());
    EXPECT_EQ(loopback->netmask, ip::address(ip::make_address_v4("255.0.0.0")));
    EXPECT_FALSE(loopback->interface_name.empty());
    for (const auto& entry : *listed)
        EXPECT_EQ(entry.address.is_v4(), entry.netmask.is_v4()) << entry.interface_name;
}

} // namespace
} // namespace velmora::platform
