#include "relay/relay_socket.hpp"

#include <gtest/gtest.h>

namespace velmora::relay {
namespace {

TEST(ReadRetryAfter, TakesWholeSecondsOnly)
{
    const std::pair<std::optional<std::string_view>, std::optional<std::uint64_t>> cases[] = {
        { std::nullopt, std::nullopt },
        { "45", 45 },
        { " +7\t", 7 },
        { "", std::nullopt },
        { "-1", std::nullopt },
        { "1.5", std::nullopt },
        { "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt },
        { "18446744073709551615", 18446744073709551615ull },
        { "18446744073709551616", std::nullopt },
        { "4\x01", std::nullopt },
    };
    for (const auto& [header, expected] : cases)
        EXPECT_EQ(read_retry_after(header), expected) << header.value_or("(none)");
}

TEST(SubprotocolAccepted, OnlyTheExactAnswer)
{
    EXPECT_TRUE(subprotocol_accepted("velmora-relay-v2"));
    EXPECT_FALSE(subprotocol_accepted(std::nullopt));
    EXPECT_FALSE(subprotocol_accepted("Velmora-relay-v2"));
    EXPECT_FALSE(subprotocol_accepted("velmora-relay-v2 "));
}

TEST(RefusalReason, UnknownStatusesGetTheFixedPhrase)
{
    EXPECT_EQ(refusal_reason(470, std::nullopt).text,
        "encrypted relay refused the connection with 470 <unknown status code>");
}

TEST(RelayTarget, HostHeaderKeepsPortAndBrackets)
{
    auto target = relay_target(ValidatedRelayUrl { "ws://[::1]:8080/v2/connect?x=1", "[::1]" });
    EXPECT_FALSE(target.tls);
    EXPECT_EQ(target.port, 8080);
    EXPECT_EQ(target.host_header, "[::1]:8080");
    EXPECT_EQ(target.connect_host, "::1");
    EXPECT_TRUE(target.host_is_ip);
    EXPECT_EQ(target.path, "/v2/connect?x=1");
    target = relay_target(ValidatedRelayUrl { "wss://relay.example/", "relay.example" });
    EXPECT_EQ(target.port, 443);
    EXPECT_EQ(target.host_header, "relay.example");
    EXPECT_FALSE(target.host_is_ip);
}

} // namespace
} // namespace velmora::relay
