#include "relay/relay_status.hpp"
#include "relay/relay_wanted.hpp"

#include <gtest/gtest.h>

namespace velmora::relay {
namespace {

using namespace std::chrono_literals;

TEST(RelayStatus, NamesAndCodes)
{
    EXPECT_EQ(relay_status_name(RelayStatus::Disabled), "disabled");
    EXPECT_EQ(relay_status_name(RelayStatus::Connecting), "connecting");
    EXPECT_EQ(relay_status_name(RelayStatus::Connected), "connected");
    EXPECT_EQ(relay_status_name(RelayStatus::Error), "error");
    EXPECT_EQ(static_cast<int>(RelayStatus::Error), 3);
}

TEST(RelayStatus, AfterAnEnd)
{
    RelayEndReason reason { "encrypted relay closed the connection (4004)", RelayEndKind::Closed, 4004, {} };
    RelayStatusValue full = status_after_end(relay_backoff(reason, 0, 0.5), reason);
    EXPECT_EQ(full, (RelayStatusValue { RelayStatus::Error, "The relay group is full" }));

    RelayEndReason transport { "encrypted relay connection failed: refused", RelayEndKind::Transport, 0, {} };
    EXPECT_EQ(status_after_end(relay_backoff(transport, 0, 0.5), transport),
        (RelayStatusValue { RelayStatus::Error, "encrypted relay connection failed: refused" }));

    RelayEndReason silent { "the Internet relay stopped answering", RelayEndKind::Silent, 0, 5s };
    EXPECT_EQ(status_after_end(relay_backoff(silent, 0, 0.5), silent),
        (RelayStatusValue { RelayStatus::Connecting, std::nullopt }));
}

TEST(RelayStatus, SetupErrorShowsTheWholeChain)
{
    Error error
        = Error::wrap("encrypted relay URL is invalid", Error("URL is relative and there is no base URL"));
    EXPECT_EQ(status_for_setup_error(error),
        (RelayStatusValue { RelayStatus::Error,
            "encrypted relay URL is invalid: URL is relative and there is no base URL" }));
}

TEST(RelayStatusCell, ReportsAChangeOnlyWhenThePairDiffers)
{
    RelayStatusCell cell;
    EXPECT_FALSE(cell.set({ RelayStatus::Disabled, std::nullopt })) << "the initial value";
    EXPECT_TRUE(cell.set({ RelayStatus::Error, "a" }));
    EXPECT_FALSE(cell.set({ RelayStatus::Error, "a" })) << "same code and text twice: one snapshot";
    EXPECT_TRUE(cell.set({ RelayStatus::Error, "b" })) << "another text";
    EXPECT_TRUE(cell.set({ RelayStatus::Error, std::nullopt })) << "a text on one side only";
    EXPECT_TRUE(cell.set({ RelayStatus::Connecting, std::nullopt })) << "another code";
    EXPECT_EQ(cell.get(), (RelayStatusValue { RelayStatus::Connecting, std::nullopt }));
}

TEST(RelayWanted, RulesInOrder)
{
    auto now = std::chrono::steady_clock::time_point(100s);
    const std::string secret = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    struct Row {
        RelayWantedInputs inputs;
        RelayWanted expected;
        std::string_view why;
    };
    const Row rows[] = {
        { { true, true, std::nullopt, now, secret }, RelayWanted::Exiting, "exiting first" },
        { { false, false, std::nullopt, now, secret }, RelayWanted::NotAllowed, "fallback off, no hold" },
        { { false, false, now + 5s, now, secret }, RelayWanted::Wanted, "hold 5 s ahead" },
        { { false, false, now, now, secret }, RelayWanted::NotAllowed, "hold that has just passed" },
        { { false, false, now - 1s, now, secret }, RelayWanted::NotAllowed, "hold in the past" },
        { { false, true, std::nullopt, now, std::nullopt }, RelayWanted::NoGroup, "no group" },
        { { false, true, std::nullopt, now, "AAA=" }, RelayWanted::NoGroup, "padded secret does not decode" },
        { { false, true, std::nullopt, now, "AAAA" }, RelayWanted::Wanted,
            "decodes; its length is checked later" },
        { { false, true, std::nullopt, now, secret }, RelayWanted::Wanted, "fallback on" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(relay_wanted(row.inputs), row.expected) << row.why;
}

} // namespace
} // namespace velmora::relay
