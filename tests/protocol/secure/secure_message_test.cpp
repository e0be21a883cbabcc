// WireMessages on secure links: encoded on one side, decoded on the other.

#include "protocol/secure/secure_message.hpp"
#include "secure_test_support.hpp"

namespace velmora::secure::testing {
namespace {

TEST(SecureMessageTest, WireMessagesCrossTcpAndRelayLinks)
{
    for (const bool relay : { false, true }) {
        asio::io_context io;
        auto links = relay ? establish_relay_links(io) : establish_tcp_links(io);
        protocol::PingMessage ping;
        ping.sent_at_ms = 42;
        protocol::ClipboardBundle bundle;
        bundle.id = "a";
        bundle.origin_device_id = "b";
        bundle.png = Bytes(200'000, 0x89); // several chunks
        for (const protocol::WireMessage& message :
            { protocol::WireMessage { ping }, protocol::WireMessage { bundle } }) {
            auto sent = spawn(io, send_secure_message(links.initiator, message));
            auto received = spawn(io, read_secure_message(links.responder));
            run(io);
            ASSERT_TRUE((*sent)->has_value()) << (*sent)->error().chain_text();
            ASSERT_TRUE((*received)->has_value()) << (*received)->error().chain_text();
            ASSERT_TRUE((**received)->has_value());
            EXPECT_TRUE(***received == message) << (relay ? "relay" : "tcp");
        }
        links.initiator.close();
        auto end = run_one(io, read_secure_message(links.responder));
        ASSERT_TRUE(end.has_value());
        EXPECT_FALSE(end->has_value()) << "a close between messages is the end, not an error";
    }
}

TEST(SecureMessageTest, BytesAfterTheFirstWholeValueAreNotChecked)
{
    for (const bool relay : { false, true }) {
        asio::io_context io;
        auto links = relay ? establish_relay_links(io) : establish_tcp_links(io);
        protocol::PingMessage ping;
        ping.sent_at_ms = 7;
        const protocol::WireMessage message { ping };
        auto encoded = protocol::encode_wire_message(message);
        ASSERT_TRUE(encoded.has_value());
        // Junk that would not decode on its own: a reserved marker and a truncated string.
        Bytes with_tail = *encoded;
        with_tail.push_back(0xc1);
        with_tail.push_back(0xd9);
        auto sent = spawn(io, send_secure_bytes(links.initiator, with_tail));
        auto received = spawn(io, read_secure_message(links.responder));
        run(io);
        ASSERT_TRUE((*sent)->has_value());
        ASSERT_TRUE((*received)->has_value()) << (*received)->error().chain_text();
        ASSERT_TRUE((**received)->has_value());
        EXPECT_TRUE(***received == message) << (relay ? "relay" : "tcp");
        EXPECT_FALSE(links.responder.is_broken());
    }
}

TEST(SecureMessageTest, BytesThatAreNoWireMessageEndTheLinkWithTheDecodersError)
{
    struct Case {
        const char* reason;
        Bytes bytes;
    };
    const Case cases[] = {
        { "an empty message", {} },
        { "a lone integer", { 0x01 } },
        { "an unknown kind", { 0x81, 0xa3, 'F', 'o', 'o', 0xc0 } },
    };
    for (const auto& row : cases) {
        asio::io_context io;
        auto links = establish_tcp_links(io);
        auto sent = spawn(io, send_secure_bytes(links.initiator, row.bytes));
        auto received = spawn(io, read_secure_message(links.responder));
        run(io);
        ASSERT_TRUE((*sent)->has_value());
        ASSERT_FALSE((*received)->has_value()) << row.reason;
        const auto expected = protocol::decode_wire_message(row.bytes);
        ASSERT_FALSE(expected.has_value());
        EXPECT_EQ((*received)->error().chain_text(), expected.error().chain_text()) << row.reason;
        EXPECT_TRUE(links.responder.is_broken()) << row.reason;
    }
}

} // namespace
} // namespace velmora::secure::testing
