// A cipher state keeps one keyed context for its messages: what it seals and opens must be what
// a context keyed afresh for every message gives, message after message, also after a failure.

#include "protocol/secure/noise_cipher_state.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::secure {
namespace {

using CipherBytes = std::vector<std::uint8_t>;

CipherKey cipher_test_key(std::uint8_t seed)
{
    std::array<std::uint8_t, cipher_key_length> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return CipherKey(bytes);
}

CipherBytes seeded_cipher_bytes(std::size_t length, std::uint8_t seed)
{
    CipherBytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed ^ (i * 31));
    return bytes;
}

struct SealedShape {
    std::string name;
    std::size_t associated = 0;
    std::size_t first = 0;
    std::size_t second = 0; // sealed in two pieces when set
};

const std::vector<SealedShape> sealed_shapes {
    { "empty", 0, 0, 0 },
    { "one byte", 0, 1, 0 },
    { "a pointer event", 0, 1, 40 },
    { "with associated data", 32, 48, 0 },
    { "longer than a block", 0, 1, 300 },
    { "a whole chunk", 0, 1, 60'000 },
};

TEST(KeptCipherContext, SealsWhatAFreshContextSealsAndOpensItMessageAfterMessage)
{
    const CipherKey key = cipher_test_key(3);
    CipherState sending(key);
    CipherState receiving(key);
    // Twice through the sealed_shapes, so that each shape follows each other kind of message.
    for (int round = 0; round < 2; ++round) {
        for (const auto& shape : sealed_shapes) {
            SCOPED_TRACE(shape.name + " in round " + std::to_string(round));
            const std::uint64_t nonce = sending.nonce();
            const CipherBytes associated = seeded_cipher_bytes(shape.associated, 1);
            const CipherBytes first = seeded_cipher_bytes(shape.first, 2);
            const CipherBytes second = seeded_cipher_bytes(shape.second, 3);
            CipherBytes plaintext = first;
            plaintext.insert(plaintext.end(), second.begin(), second.end());

            CipherBytes expected(plaintext.size() + aead_tag_length);
            ASSERT_TRUE(aead_seal(key, nonce, associated, plaintext, expected));
            CipherBytes sealed(plaintext.size() + aead_tag_length);
            if (shape.second > 0) {
                ASSERT_TRUE(sending.encrypt_parts(first, second, sealed));
            } else {
                ASSERT_TRUE(sending.encrypt_with_ad(associated, plaintext, sealed));
            }
            EXPECT_EQ(sealed, expected);

            if (shape.second > 0) {
                CipherBytes opened_first(first.size());
                CipherBytes opened_second(second.size());
                ASSERT_TRUE(receiving.decrypt_parts(sealed, opened_first, opened_second));
                EXPECT_EQ(opened_first, first);
                EXPECT_EQ(opened_second, second);
            } else {
                CipherBytes opened(plaintext.size());
                ASSERT_TRUE(receiving.decrypt_with_ad(associated, sealed, opened));
                EXPECT_EQ(opened, plaintext);
            }
        }
    }
    EXPECT_EQ(receiving.nonce(), sending.nonce());
}

TEST(KeptCipherContext, AFailedOpeningLeavesTheStateAbleToOpenTheGenuineMessage)
{
    const CipherKey key = cipher_test_key(9);
    CipherState sending(key);
    CipherState receiving(key);
    const CipherBytes plaintext = seeded_cipher_bytes(41, 5);
    for (int message = 0; message < 3; ++message) {
        SCOPED_TRACE(message);
        CipherBytes sealed(plaintext.size() + aead_tag_length);
        ASSERT_TRUE(sending.encrypt_with_ad({}, plaintext, sealed));
        CipherBytes opened(plaintext.size());
        for (const std::size_t flipped : { std::size_t { 0 }, sealed.size() - 1 }) {
            CipherBytes forged = sealed;
            forged[flipped] ^= 0x01;
            const std::uint64_t before = receiving.nonce();
            EXPECT_FALSE(receiving.decrypt_with_ad({}, forged, opened));
            EXPECT_EQ(receiving.nonce(), before);
        }
        // A wrong associated datum fails the same way.
        const CipherBytes stray = seeded_cipher_bytes(4, 6);
        EXPECT_FALSE(receiving.decrypt_with_ad(stray, sealed, opened));
        ASSERT_TRUE(receiving.decrypt_with_ad({}, sealed, opened));
        EXPECT_EQ(opened, plaintext);
    }
}

TEST(KeptCipherContext, ACopyGoesOnFromTheSameCounterWithAContextOfItsOwn)
{
    const CipherKey key = cipher_test_key(17);
    CipherState original(key);
    const CipherBytes plaintext = seeded_cipher_bytes(20, 8);
    CipherBytes sealed(plaintext.size() + aead_tag_length);
    ASSERT_TRUE(original.encrypt_with_ad({}, plaintext, sealed));

    CipherState copy = original;
    CipherBytes from_original(sealed.size());
    CipherBytes from_copy(sealed.size());
    ASSERT_TRUE(original.encrypt_with_ad({}, plaintext, from_original));
    ASSERT_TRUE(copy.encrypt_with_ad({}, plaintext, from_copy));
    EXPECT_EQ(from_copy, from_original);
    EXPECT_EQ(copy.nonce(), 2u);

    // A state moved away from keeps working where it went.
    CipherState moved = std::move(copy);
    CipherBytes expected(sealed.size());
    ASSERT_TRUE(aead_seal(key, 2, {}, plaintext, expected));
    ASSERT_TRUE(moved.encrypt_with_ad({}, plaintext, from_copy));
    EXPECT_EQ(from_copy, expected);
}

} // namespace
} // namespace velmora::secure
