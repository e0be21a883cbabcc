#include "platform/data_protection.hpp"
#include "support/under_wine.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

std::vector<std::uint8_t> secret()
{
    std::vector<std::uint8_t> bytes(model::plain_secret_length);
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<std::uint8_t>(index * 7 + 1);
    return bytes;
}

TEST(Win32DataProtector, ProtectsAndOpensForThisUser)
{
    auto protector = make_user_data_protector();
    EXPECT_TRUE(protector->protects_at_rest());
    EXPECT_EQ(protector->name(), "dpapi");
    for (const auto& plain : { secret(), std::vector<std::uint8_t>(1000, 0xAB) }) {
        SCOPED_TRACE(plain.size());
        auto blob = protector->protect(plain);
        ASSERT_TRUE(blob) << blob.error().chain_text();
        // The state file reads a 32-byte value as plain: a blob may never have that length.
        EXPECT_NE(blob->size(), model::plain_secret_length);
        EXPECT_NE(*blob, plain);
        auto opened = protector->unprotect(*blob);
        ASSERT_TRUE(opened) << opened.error().chain_text();
        EXPECT_EQ(*opened, plain);
    }
}

TEST(Win32DataProtector, RefusesBlobsItDidNotMake)
{
    auto protector = make_user_data_protector();
    EXPECT_FALSE(protector->unprotect(std::vector<std::uint8_t>(64, 0x11)));
}

TEST(Win32DataProtector, RefusesAChangedBlob)
{
    // Wine's CryptUnprotectData does not check the blob's integrity, so a changed byte opens to
    // changed data there; Windows refuses it.
    if (testing::running_under_wine()) GTEST_SKIP() << "wine does not detect tampered DPAPI blobs";
    auto protector = make_user_data_protector();
    auto blob = protector->protect(secret());
    ASSERT_TRUE(blob) << blob.error().chain_text();
    for (std::size_t at : { blob->size() / 2, blob->size() - 1 }) {
        SCOPED_TRACE(at);
        auto changed = *blob;
        changed[at] ^= 0x01;
        EXPECT_FALSE(protector->unprotect(changed));
    }
}

} // namespace
} // namespace velmora::platform
