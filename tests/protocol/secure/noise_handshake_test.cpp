// The IK handshake against published test data and between two in-process peers.

#include "protocol/secure/noise_handshake.hpp"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora::secure {
namespace {

std::vector<std::uint8_t> from_hex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

PrivateKey private_from_hex(const std::string& text)
{
    const auto bytes = from_hex(text);
    return PrivateKey(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

PublicKey public_from_hex(const std::string& text)
{
    return *public_key_from_bytes(from_hex(text));
}

nlohmann::json load_vector()
{
    // Published cacophony data, kept unchanged beside the test.
    std::ifstream file(VELMORA_SOURCE_DIR "/tests/protocol/secure/noise-ik-25519-chachapoly-blake2s.json");
    return nlohmann::json::parse(file);
}

struct PeerPair {
    NoiseHandshake initiator;
    NoiseHandshake responder;
};

PeerPair make_pair_with_fresh_keys()
{
    const auto initiator_keys = *model::generate_device_keypair();
    const auto responder_keys = *model::generate_device_keypair();
    return PeerPair { *NoiseHandshake::make_initiator(initiator_keys.private_key, responder_keys.public_key),
        *NoiseHandshake::make_responder(responder_keys.private_key) };
}

// Key material cannot be formatted or turned into text, so it cannot reach a log by accident.
static_assert(!fmt::is_formattable<PrivateKey>::value);
static_assert(!fmt::is_formattable<CipherKey>::value);
static_assert(!std::is_convertible_v<PrivateKey, std::string_view>);

TEST(NoiseHandshakeTest, ReproducesThePublishedVector)
{
    const auto vectors = load_vector();
    ASSERT_EQ(vectors["vectors"].size(), 1u);
    const auto& vector = vectors["vectors"][0];
    ASSERT_EQ(vector["protocol_name"], std::string(noise_protocol_name));

    HandshakeOptions initiator_options { from_hex(vector["init_prologue"]),
        private_from_hex(vector["init_ephemeral"]) };
    HandshakeOptions responder_options { from_hex(vector["resp_prologue"]),
        private_from_hex(vector["resp_ephemeral"]) };
    auto initiator = NoiseHandshake::make_initiator(private_from_hex(vector["init_static"]),
        public_from_hex(vector["init_remote_static"]), initiator_options);
    auto responder
        = NoiseHandshake::make_responder(private_from_hex(vector["resp_static"]), responder_options);
    ASSERT_TRUE(initiator.has_value()) << initiator.error().chain_text();
    ASSERT_TRUE(responder.has_value()) << responder.error().chain_text();
    EXPECT_EQ(initiator->handshake_hash(), responder->handshake_hash());

    const auto& messages = vector["messages"];
    ASSERT_GE(messages.size(), 2u);

    // Handshake messages: initiator first, then responder.
    for (std::size_t index = 0; index < 2; ++index) {
        NoiseHandshake& writer = index == 0 ? *initiator : *responder;
        NoiseHandshake& reader = index == 0 ? *responder : *initiator;
        const auto payload = from_hex(messages[index]["payload"]);
        auto message = writer.write_message(payload);
        ASSERT_TRUE(message.has_value()) << message.error().chain_text();
        EXPECT_EQ(*message, from_hex(messages[index]["ciphertext"])) << "handshake message " << index;
        auto read = reader.read_message(*message);
        ASSERT_TRUE(read.has_value()) << read.error().chain_text();
        EXPECT_EQ(*read, payload);
        EXPECT_EQ(writer.handshake_hash(), reader.handshake_hash()) << "after handshake message " << index;
    }
    const auto expected_hash = from_hex(vector["handshake_hash"]);
    EXPECT_EQ(
        std::vector<std::uint8_t>(initiator->handshake_hash().begin(), initiator->handshake_hash().end()),
        expected_hash);
    EXPECT_EQ(responder->remote_static_key(),
        key_pair_from_private(private_from_hex(vector["init_static"]))->public_key);

    auto initiator_transport = std::move(*initiator).into_transport();
    auto responder_transport = std::move(*responder).into_transport();
    ASSERT_TRUE(initiator_transport.has_value()) << initiator_transport.error().chain_text();
    ASSERT_TRUE(responder_transport.has_value()) << responder_transport.error().chain_text();

    // Transport messages alternate, starting with the initiator.
    for (std::size_t index = 2; index < messages.size(); ++index) {
        NoiseTransport& writer = index % 2 == 0 ? *initiator_transport : *responder_transport;
        NoiseTransport& reader = index % 2 == 0 ? *responder_transport : *initiator_transport;
        const auto payload = from_hex(messages[index]["payload"]);
        std::vector<std::uint8_t> ciphertext;
        ASSERT_TRUE(writer.encrypt(payload, ciphertext).has_value());
        EXPECT_EQ(ciphertext, from_hex(messages[index]["ciphertext"])) << "transport message " << index;
        std::vector<std::uint8_t> plaintext;
        ASSERT_TRUE(reader.decrypt(ciphertext, plaintext).has_value());
        EXPECT_EQ(plaintext, payload);
    }
}

TEST(NoiseHandshakeTest, PeersAgreeAfterEveryMessageWithEmptyPayloads)
{
    auto pair = make_pair_with_fresh_keys();
    EXPECT_EQ(pair.initiator.handshake_hash(), pair.responder.handshake_hash());

    auto first = pair.initiator.write_message();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), first_handshake_message_length);
    EXPECT_EQ(pair.initiator.state(), HandshakeState::FirstMessageSent);
    EXPECT_FALSE(pair.responder.remote_static_key().has_value());
    ASSERT_TRUE(pair.responder.read_message(*first).has_value());
    EXPECT_EQ(pair.responder.state(), HandshakeState::FirstMessageReceived);
    EXPECT_EQ(pair.initiator.handshake_hash(), pair.responder.handshake_hash());

    auto second = pair.responder.write_message();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->size(), second_handshake_message_length);
    ASSERT_TRUE(pair.initiator.read_message(*second).has_value());
    EXPECT_EQ(pair.initiator.handshake_hash(), pair.responder.handshake_hash());
    EXPECT_EQ(pair.initiator.state(), HandshakeState::Complete);
    EXPECT_EQ(pair.responder.state(), HandshakeState::Complete);
}

TEST(NoiseHandshakeTest, StepsOutOfOrderAreRefused)
{
    struct Case {
        const char* reason;
        bool initiator_acts;
        bool acts_by_writing;
    };
    const Case cases[] = {
        { "a responder cannot speak first", false, true },
        { "an initiator cannot read before it wrote", true, false },
    };
    for (const auto& row : cases) {
        auto pair = make_pair_with_fresh_keys();
        NoiseHandshake& actor = row.initiator_acts ? pair.initiator : pair.responder;
        const std::vector<std::uint8_t> junk(first_handshake_message_length, 0x42);
        const bool succeeded
            = row.acts_by_writing ? actor.write_message().has_value() : actor.read_message(junk).has_value();
        EXPECT_FALSE(succeeded) << row.reason;
        EXPECT_EQ(actor.state(), HandshakeState::Failed) << row.reason;
        EXPECT_FALSE(std::move(actor).into_transport().has_value()) << row.reason;
    }
}

// Handshake messages fit a 1,024-byte buffer: a longer message 1 (a large payload) is refused
// before it is decrypted, and one that just fits is read.
TEST(NoiseHandshakeTest, HandshakeMessagesAreBoundedBeforeDecryption)
{
    const std::size_t largest_payload = max_handshake_message_length - first_handshake_message_length;
    struct Case {
        const char* reason;
        std::size_t payload_length;
        bool read;
    };
    const Case cases[] = {
        { "a message of exactly 1,024 bytes", largest_payload, true },
        { "one byte longer", largest_payload + 1, false },
        { "a payload of 60,000 bytes", 60'000, false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        auto pair = make_pair_with_fresh_keys();
        const std::vector<std::uint8_t> payload(row.payload_length, 0x5a);
        EXPECT_EQ(pair.initiator.write_message(payload).has_value(), row.read)
            << "the writer keeps the bound too";

        // A peer that does not keep it: message 1 with the payload appended, its tag left wrong.
        auto other = make_pair_with_fresh_keys();
        auto message = *other.initiator.write_message();
        message.resize(first_handshake_message_length + row.payload_length, 0x5a);
        auto read = other.responder.read_message(message);
        ASSERT_FALSE(read.has_value());
        // Within the bound only the tag fails, after the keys were worked out.
        EXPECT_EQ(read.error().chain_text() == "noise handshake message is too large", !row.read)
            << read.error().chain_text();
        EXPECT_EQ(other.responder.state(), HandshakeState::Failed);
    }
}

// X25519 points of small order: each makes every agreement with it all zeros.
const char* const low_order_points[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};

TEST(NoiseHandshakeTest, LowOrderKeysEndTheHandshake)
{
    for (const char* point : low_order_points) {
        // As the responder's static key: the initiator refuses at es.
        const auto keys = *model::generate_device_keypair();
        auto initiator = NoiseHandshake::make_initiator(keys.private_key, public_from_hex(point));
        ASSERT_TRUE(initiator.has_value());
        EXPECT_FALSE(initiator->write_message().has_value()) << point;
        EXPECT_EQ(initiator->state(), HandshakeState::Failed);

        // As the initiator's ephemeral key in message 1: the responder refuses at es.
        auto pair = make_pair_with_fresh_keys();
        auto first = *pair.initiator.write_message();
        const auto bad = from_hex(point);
        std::copy(bad.begin(), bad.end(), first.begin());
        EXPECT_FALSE(pair.responder.read_message(first).has_value()) << point;
        EXPECT_EQ(pair.responder.state(), HandshakeState::Failed);
    }
}

TEST(NoiseHandshakeTest, TamperedOrWrongMessagesFail)
{
    struct Case {
        const char* reason;
        std::size_t flip_at; // byte of message 1 to change; SIZE_MAX: truncate instead
    };
    const Case cases[] = {
        { "encrypted static key changed", 40 },
        { "payload tag changed", 90 },
        { "truncated below 96 bytes", SIZE_MAX },
    };
    for (const auto& row : cases) {
        auto pair = make_pair_with_fresh_keys();
        auto first = *pair.initiator.write_message();
        if (row.flip_at == SIZE_MAX) {
            first.pop_back();
        } else {
            first[row.flip_at] ^= 0x01;
        }
        EXPECT_FALSE(pair.responder.read_message(first).has_value()) << row.reason;
        EXPECT_FALSE(pair.responder.remote_static_key().has_value()) << row.reason;
    }

    // A responder whose key is not the one the initiator expects cannot read message 1.
    const auto initiator_keys = *model::generate_device_keypair();
    const auto expected = *model::generate_device_keypair();
    const auto impostor = *model::generate_device_keypair();
    auto initiator = *NoiseHandshake::make_initiator(initiator_keys.private_key, expected.public_key);
    auto responder = *NoiseHandshake::make_responder(impostor.private_key);
    EXPECT_FALSE(responder.read_message(*initiator.write_message()).has_value());

    // A second message from someone else's handshake does not authenticate.
    auto pair = make_pair_with_fresh_keys();
    auto other = make_pair_with_fresh_keys();
    ASSERT_TRUE(pair.responder.read_message(*pair.initiator.write_message()).has_value());
    ASSERT_TRUE(other.responder.read_message(*other.initiator.write_message()).has_value());
    EXPECT_FALSE(pair.initiator.read_message(*other.responder.write_message()).has_value());
}

TEST(NoiseTransportTest, CountersAdvanceAndBadTagsAreRefused)
{
    auto pair = make_pair_with_fresh_keys();
    ASSERT_TRUE(pair.responder.read_message(*pair.initiator.write_message()).has_value());
    ASSERT_TRUE(pair.initiator.read_message(*pair.responder.write_message()).has_value());
    auto sender = *std::move(pair.initiator).into_transport();
    auto receiver = *std::move(pair.responder).into_transport();

    std::vector<std::uint8_t> ciphertext;
    std::vector<std::uint8_t> plaintext;
    const std::vector<std::uint8_t> data { 1, 2, 3 };
    ASSERT_TRUE(sender.encrypt(data, ciphertext).has_value());
    EXPECT_EQ(sender.sending_nonce(), 1u);
    auto tampered = ciphertext;
    tampered.back() ^= 0x80;
    EXPECT_FALSE(receiver.decrypt(tampered, plaintext).has_value());
    EXPECT_EQ(receiver.receiving_nonce(), 0u) << "a failed decryption must not advance the counter";
    ASSERT_TRUE(receiver.decrypt(ciphertext, plaintext).has_value());
    EXPECT_EQ(plaintext, data);
    // The same ciphertext again is a replay under the next counter.
    EXPECT_FALSE(receiver.decrypt(ciphertext, plaintext).has_value());

    const std::vector<std::uint8_t> largest(max_noise_message_length - aead_tag_length);
    EXPECT_TRUE(sender.encrypt(largest, ciphertext).has_value());
    EXPECT_EQ(ciphertext.size(), max_noise_message_length);
    const std::vector<std::uint8_t> too_large(largest.size() + 1);
    EXPECT_FALSE(sender.encrypt(too_large, ciphertext).has_value());
    EXPECT_FALSE(receiver.decrypt(std::vector<std::uint8_t>(15), plaintext).has_value());
}

} // namespace
} // namespace velmora::secure
