#include "base/error.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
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

TEST(Error, KindIsSetWhereBornAndKeptThroughWrapping)
{
    Error born = Error::from_text(ErrorKind::TimedOut, "deadline of 200 ms elapsed");
    Error wrapped = std::move(Error::wrap("secure handshake timed out", born)).context("Could not link");
    EXPECT_EQ(wrapped.kind(), ErrorKind::TimedOut);
    EXPECT_EQ(wrapped.chain_text(), "Could not link: secure handshake timed out: deadline of 200 ms elapsed");
    EXPECT_EQ(Error::format(ErrorKind::Refused, "port {}", 7).kind(), ErrorKind::Refused);
    EXPECT_EQ(Error::from_text("plain").kind(), ErrorKind::Other);
    // A place that knows better may restate the kind; the text stays as it is.
    Error restated
        = Error::from_text("noise message failed to authenticate").with_kind(ErrorKind::InvalidInput);
    EXPECT_EQ(restated.kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(restated.chain_text(), "noise message failed to authenticate");
    // Errors of different kinds are different errors even with the same text.
    EXPECT_NE(Error::from_text(ErrorKind::TimedOut, "x"), Error::from_text(ErrorKind::Cancelled, "x"));

    Result<void> failed = fail(ErrorKind::ClosedByPeer, "peer closed during secure handshake");
    EXPECT_EQ(failed.error().kind(), ErrorKind::ClosedByPeer);
    Result<int> formatted = fail_format(ErrorKind::InvalidInput, "frame of {} bytes", 9);
    EXPECT_EQ(formatted.error().kind(), ErrorKind::InvalidInput);
}

TEST(Error, SystemCodesGiveTheirKind)
{
    struct Case {
        std::error_code code;
        ErrorKind kind;
    };
    const Case cases[] = {
        { std::make_error_code(std::errc::timed_out), ErrorKind::TimedOut },
        { std::make_error_code(std::errc::connection_reset), ErrorKind::ClosedByPeer },
        { std::make_error_code(std::errc::broken_pipe), ErrorKind::ClosedByPeer },
        { std::make_error_code(std::errc::connection_refused), ErrorKind::Refused },
        { std::make_error_code(std::errc::permission_denied), ErrorKind::Refused },
        { std::make_error_code(std::errc::operation_canceled), ErrorKind::Cancelled },
        { std::make_error_code(std::errc::no_such_file_or_directory), ErrorKind::NotFound },
        { std::make_error_code(std::errc::io_error), ErrorKind::IoError },
        { std::make_error_code(std::errc::no_space_on_device), ErrorKind::IoError },
        // The socket library's codes, as the link code passes them on.
        { boost::system::error_code(boost::asio::error::connection_refused), ErrorKind::Refused },
        { boost::system::error_code(boost::asio::error::connection_reset), ErrorKind::ClosedByPeer },
        { boost::system::error_code(boost::asio::error::timed_out), ErrorKind::TimedOut },
        { boost::system::error_code(boost::asio::error::operation_aborted), ErrorKind::Cancelled },
    };
    for (const auto& row : cases) {
        Error error = Error::from_error_code("could not connect", row.code);
        EXPECT_EQ(error.kind(), row.kind) << row.code.message() << " gave " << error_kind_name(error.kind());
        ASSERT_NE(error.cause(), nullptr);
        EXPECT_EQ(error.cause()->kind(), row.kind);
    }
    EXPECT_EQ(Error::from_errno("could not open state.json", ENOENT).kind(), ErrorKind::NotFound);
    EXPECT_EQ(
        Error::from_error_code("x", std::make_error_code(std::errc::io_error), ErrorKind::Refused).kind(),
        ErrorKind::Refused);
    EXPECT_EQ(error_kind_name(ErrorKind::ClosedByPeer), "closed by peer");
}

} // namespace
} // namespace velmora
