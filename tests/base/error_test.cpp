#include "base/error.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Error, RendersChainForLogsAndTopMessageForUser)
{
    Error lowest = Error::from_text("connection refused");
    Error middle = Error::wrap("could not connect", lowest);
    Error top = std::move(middle).context("Could not reach the computer");

    EXPECT_EQ(top.chain_text(), "Could not reach the computer: could not connect: connection refused");
    EXPECT_EQ(top.user_text(), "Could not reach the computer");
    EXPECT_EQ(fmt::format("{}", top), top.chain_text());
    ASSERT_NE(top.cause(), nullptr);
    EXPECT_EQ(top.cause()->message(), "could not connect");
    EXPECT_EQ(lowest.chain_text(), "connection refused");
}

TEST(Error, FormattedAndFromErrorCode)
{
    EXPECT_EQ(Error::format("frame of {} bytes", 70000).message(), "frame of 70000 bytes");
    Error error = Error::from_error_code(
        "could not open state.json", std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(error.chain_text(), "could not open state.json: Permission denied");
}

TEST(Error, ResultCarriesValueOrError)
{
    auto parse = [](int x) -> Result<int> {
        if (x < 0) return fail("negative");
        return x * 2;
    };
    EXPECT_EQ(parse(2).value(), 4);
    EXPECT_EQ(parse(-1).error().message(), "negative");
    Error copy = parse(-1).error();
    EXPECT_EQ(copy, Error::from_text("negative"));
}

} // namespace
} // namespace velmora
