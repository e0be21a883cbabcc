#include "base/hex.hpp"
#include "model/device_key.hpp"
#include "relay/sign_in_crypto.hpp"
#include "relay/sign_in_messages.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::relay {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

GroupSeed seed_from_hex(std::string_view hex)
{
    auto bytes = from_hex(hex);
    return GroupSeed(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

struct HkdfVector {
    std::string_view ikm, salt, info;
    std::size_t length;
    std::string_view okm;
};

// RFC 5869, test cases 1 and 3.
TEST(HkdfSha256, MatchesRfc5869Vectors)
{
    const HkdfVector vectors[] = {
        { "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
            "f0f1f2f3f4f5f6f7f8f9", 42,
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865" },
        { "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8" },
    };
    for (const auto& vector : vectors) {
        auto okm
            = hkdf_sha256(from_hex(vector.salt), from_hex(vector.ikm), from_hex(vector.info), vector.length);
        ASSERT_TRUE(okm.has_value());
        EXPECT_EQ(to_lower_hex(*okm), vector.okm);
    }
}

struct Ed25519Vector {
    std::string_view seed, public_key, message, signature;
};

// RFC 8032 section 7.1, tests 1 and 2.
TEST(Ed25519, MatchesRfc8032Vectors)
{
    const Ed25519Vector vectors[] = {
        { "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
            "d25bf5f0"
            "595bbe24655141438e7a100b" },
        { "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c"
            "387b2eae"
            "b4302aeeb00d291612bb0c00" },
    };
    for (const auto& vector : vectors) {
        auto seed = seed_from_hex(vector.seed);
        auto public_key = ed25519_public_key(seed);
        ASSERT_TRUE(public_key.has_value());
        EXPECT_EQ(to_lower_hex(*public_key), vector.public_key);
        auto signature = ed25519_sign(seed, from_hex(vector.message));
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(to_lower_hex(*signature), vector.signature);
        EXPECT_TRUE(ed25519_verify(*public_key, from_hex(vector.message), *signature));
        auto other = from_hex(vector.message);
        other.push_back(0);
        EXPECT_FALSE(ed25519_verify(*public_key, other, *signature));
    }
}

TEST(DeriveRelayCredentials, SameSecretSameKeysAndOneByteChangesBoth)
{
    std::vector<std::uint8_t> secret(32, 0x42);
    auto first = derive_relay_credentials(secret);
    auto again = derive_relay_credentials(secret);
    ASSERT_TRUE(first.has_value() && again.has_value());
    EXPECT_EQ(first->verifying_key, again->verifying_key);
    EXPECT_EQ(first->group_id, again->group_id);
    EXPECT_EQ(first->group_id, relay_group_id(first->verifying_key));
    EXPECT_EQ(first->group_id_text().size(), 43u);

    secret[31] ^= 1;
    auto changed = derive_relay_credentials(secret);
    ASSERT_TRUE(changed.has_value());
    EXPECT_NE(changed->verifying_key, first->verifying_key);
    EXPECT_NE(changed->group_id, first->group_id);
}

TEST(DeriveRelayCredentials, RefusesSecretsOfTheWrongLength)
{
    for (std::size_t size : { 0u, 31u, 33u }) {
        auto result = derive_relay_credentials(std::vector<std::uint8_t>(size, 1));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "the group secret has the wrong length");
    }
}

TEST(RelayNoise, MessageOneIs173BytesAndTheProofVerifiesAfterTheResponse)
{
    auto device = model::generate_device_keypair();
    auto relay_key = model::generate_device_keypair();
    ASSERT_TRUE(device.has_value() && relay_key.has_value());
    auto credentials = derive_relay_credentials(std::vector<std::uint8_t>(32, 7));
    ASSERT_TRUE(credentials.has_value());

    auto initiator = start_relay_noise("Relay.Example.com", device->private_key, relay_key->public_key);
    ASSERT_TRUE(initiator.has_value());
    const std::vector<std::uint8_t> binding(binding_size, 0xab);
    auto message1 = initiator->write_message(binding);
    ASSERT_TRUE(message1.has_value());
    EXPECT_EQ(message1->size(), noise_message1_size);

    // The relay's side, with the same prologue text.
    secure::HandshakeOptions options;
    options.prologue = *relay_auth_context("Relay.Example.com");
    auto responder = secure::NoiseHandshake::make_responder(relay_key->private_key, options);
    ASSERT_TRUE(responder.has_value());
    auto payload = responder->read_message(*message1);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(*payload, binding);
    auto message2 = responder->write_message();
    ASSERT_TRUE(message2.has_value());
    ASSERT_TRUE(initiator->read_message(*message2).has_value());

    const auto hash = initiator->handshake_hash();
    auto finished = finish_relay_noise(std::move(*initiator), *credentials, device->public_key);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->encrypted_proof.size(), encrypted_proof_size);

    auto relay_transport = std::move(*responder).into_transport();
    ASSERT_TRUE(relay_transport.has_value());
    std::vector<std::uint8_t> proof;
    ASSERT_TRUE(relay_transport->decrypt(finished->encrypted_proof, proof).has_value());
    ASSERT_EQ(proof.size(), proof_size);
    EXPECT_EQ(std::string(proof.begin(), proof.begin() + 4), "QXRJ");
    EXPECT_EQ(proof[4], proof_version);
    VerifyingKey carried {};
    std::copy(proof.begin() + 5, proof.begin() + 37, carried.begin());
    EXPECT_EQ(carried, credentials->verifying_key);
    EXPECT_EQ(relay_group_id(carried), credentials->group_id);
    auto message = membership_message(hash, device->public_key, carried);
    EXPECT_EQ(message.size(), 134u);
    EXPECT_TRUE(ed25519_verify(carried, message, std::span(proof).subspan(37)));
}

TEST(RelayNoise, ADifferentPrologueFailsTheResponse)
{
    auto device = model::generate_device_keypair();
    auto relay_key = model::generate_device_keypair();
    ASSERT_TRUE(device.has_value() && relay_key.has_value());
    auto initiator = start_relay_noise("relay.example.com", device->private_key, relay_key->public_key);
    ASSERT_TRUE(initiator.has_value());
    auto message1 = initiator->write_message(std::vector<std::uint8_t>(binding_size, 1));
    ASSERT_TRUE(message1.has_value());
    secure::HandshakeOptions options;
    options.prologue = *relay_auth_context("other.example.com");
    auto responder = secure::NoiseHandshake::make_responder(relay_key->private_key, options);
    ASSERT_TRUE(responder.has_value());
    EXPECT_FALSE(responder->read_message(*message1).has_value());
}

TEST(RelayNoise, AnInvalidAuthContextIsRefused)
{
    auto device = model::generate_device_keypair();
    ASSERT_TRUE(device.has_value());
    auto started = start_relay_noise("", device->private_key, device->public_key);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message(), "encrypted relay auth context is invalid");
}

} // namespace
} // namespace velmora::relay
