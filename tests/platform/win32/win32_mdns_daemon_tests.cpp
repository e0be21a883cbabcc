#include "platform/mdns_daemon.hpp"
#include "support/under_wine.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// Wine 8 exports the DNS-SD functions as stubs that end the process when called, so there the
// daemon must be declined before any of them runs; nothing else of it can run under wine.
TEST(Win32MdnsDaemon, DeclinesWhereTheSystemHasNoDnsSd)
{
    if (!testing::running_under_wine())
        GTEST_SKIP() << "this system has DNS-SD; the tests run under wine only";
    auto daemon = make_system_mdns_daemon();
    ASSERT_FALSE(daemon);
    EXPECT_EQ(daemon.error().kind(), ErrorKind::Unavailable);
    EXPECT_NE(daemon.error().chain_text().find("DNS-SD"), std::string::npos) << daemon.error().chain_text();
}

} // namespace
} // namespace velmora::platform
