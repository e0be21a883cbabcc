// Device key pairs, key texts, device ids, default names, group names and this computer's
// platform.

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "model/device_key.hpp"
#include "model/device_name.hpp"
#include "model/group_name.hpp"
#include "model/platform.hpp"
#include "python_oracle.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::model {
namespace {

template <std::size_t N> std::array<std::uint8_t, N> from_hex(std::string_view hex)
{
    std::array<std::uint8_t, N> bytes {};
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return bytes;
}

X25519PrivateKey private_from_hex(std::string_view hex)
{
    return X25519PrivateKey(std::span<const std::uint8_t, 32>(from_hex<32>(hex)));
}

template <typename T>
concept Streamable = requires(std::ostream& out, const T& value)
{
    out << value;
};

// Secrets have no formatter and no stream operator, so they cannot reach a log line.
static_assert(!fmt::is_formattable<X25519PrivateKey>::value);
static_assert(!fmt::is_formattable<SecretText>::value);
static_assert(!Streamable<X25519PrivateKey>);
static_assert(!Streamable<SecretText>);

TEST(DeviceKeyTest, X25519AgreesWithRfc7748)
{
    struct Vector {
        std::string_view reason;
        std::string_view scalar;
        std::string_view u;
        std::string_view result;
    };
    const Vector vectors[] = {
        { "section 5.2, first vector", "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
            "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552" },
        { "section 6.1, Alice's secret", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742" },
        { "section 6.1, Bob's secret", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742" },
    };
    for (const Vector& vector : vectors) {
        Result<X25519SharedSecret> secret
            = x25519_shared_secret(private_from_hex(vector.scalar), from_hex<32>(vector.u));
        ASSERT_TRUE(secret) << vector.reason << ": " << secret.error().chain_text();
        EXPECT_EQ(to_lower_hex(secret->bytes()), vector.result) << vector.reason;
    }

    const std::pair<std::string_view, std::string_view> public_keys[] = {
        { "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a" },
        { "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f" },
    };
    for (auto [private_hex, public_hex] : public_keys) {
        Result<X25519PublicKey> derived = x25519_public_key(private_from_hex(private_hex));
        ASSERT_TRUE(derived);
        EXPECT_EQ(to_lower_hex(*derived), public_hex);
    }

    // Section 5.2, iterated: k = X25519(k, u), u = the old k, starting from k = u = 9.
    std::array<std::uint8_t, 32> k { 9 };
    std::array<std::uint8_t, 32> u { 9 };
    for (int iteration = 1; iteration <= 1000; ++iteration) {
        Result<X25519SharedSecret> next
            = x25519_shared_secret(X25519PrivateKey(std::span<const std::uint8_t, 32>(k)), u);
        ASSERT_TRUE(next);
        u = k;
        std::copy(next->bytes().begin(), next->bytes().end(), k.begin());
        if (iteration == 1) {
            EXPECT_EQ(to_lower_hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(to_lower_hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(DeviceKeyTest, LowOrderPeerKeyIsRefused)
{
    std::array<std::uint8_t, 32> zero {};
    Result<X25519SharedSecret> secret = x25519_shared_secret(private_from_hex(std::string(64, '1')), zero);
    EXPECT_FALSE(secret);
}

TEST(DeviceKeyTest, GeneratedKeysMatchDissononceDerivation)
{
    if (!testing::system_python_available()) GTEST_SKIP() << "no system Python";
    SeededRandom random(20240611);
    std::vector<DeviceKeyPair> pairs;
    std::string input;
    for (int i = 0; i < 16; ++i) {
        Result<DeviceKeyPair> pair = generate_device_keypair(random);
        ASSERT_TRUE(pair);
        input += to_lower_hex(pair->private_key.bytes()) + "\n";
        pairs.push_back(*pair);
    }
    const char* script = R"(
import sys
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.dh.x25519.private import PrivateKey
dh = X25519DH()
for line in sys.stdin:
    line = line.strip()
    if line:
        print(dh.generate_keypair(PrivateKey(bytes.fromhex(line))).public.data.hex())
)";
    std::optional<std::string> output = testing::run_system_python(script, input);
    ASSERT_TRUE(output);
    std::istringstream lines(*output);
    for (const DeviceKeyPair& pair : pairs) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, to_lower_hex(pair.public_key));
    }
    EXPECT_NE(pairs[0].private_key, pairs[1].private_key);
}

TEST(DeviceKeyTest, DeviceIdIsTheFirstTwelveBytesOfTheDigest)
{
    std::array<std::uint8_t, 32> zero {};
    EXPECT_EQ(device_id_from_public_key(zero), "66687aadf862bd776c8fc18b");

    std::array<std::uint8_t, 32> flipped = zero;
    flipped[31] ^= 1;
    std::string other = device_id_from_public_key(flipped);
    EXPECT_NE(other, "66687aadf862bd776c8fc18b");
    EXPECT_EQ(other, device_id_from_public_key(flipped)) << "the same key always gives the same id";

    if (!testing::system_python_available()) GTEST_SKIP() << "no system Python";
    SeededRandom random(7);
    std::vector<std::string> ids;
    std::string input;
    for (int i = 0; i < 32; ++i) {
        auto key = random_bytes<32>(random);
        input += to_lower_hex(key) + "\n";
        std::string id = device_id_from_public_key(key);
        EXPECT_EQ(id.size(), 24u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        ids.push_back(id);
    }
    std::optional<std::string> output = testing::run_system_python(R"(
import sys, hashlib
for line in sys.stdin:
    if line.strip():
        print(hashlib.sha256(bytes.fromhex(line.strip())).hexdigest()[:24])
)",
        input);
    ASSERT_TRUE(output);
    std::istringstream lines(*output);
    for (const std::string& id : ids) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, id);
    }
}

TEST(DeviceKeyTest, KeyTextsAreStrictBase64Url)
{
    SeededRandom random(99);
    Result<DeviceKeyPair> pair = generate_device_keypair(random);
    ASSERT_TRUE(pair);
    std::string text = public_key_text(pair->public_key);
    ASSERT_EQ(text.size(), 43u);
    Result<X25519PublicKey> back = public_key_from_text(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, pair->public_key);

    SecretText private_text = private_key_text(pair->private_key);
    Result<X25519PrivateKey> private_back = private_key_from_text(private_text.view());
    ASSERT_TRUE(private_back);
    EXPECT_EQ(*private_back, pair->private_key);

    // A key text with both '-' and '_' in it, and 'A'...'A' around them so the swaps are exact.
    std::array<std::uint8_t, 32> marked {};
    marked[0] = 0xfb; // "-" in the second character's bits
    marked[1] = 0xff; // "_" follows
    std::string marked_text = public_key_text(marked);
    ASSERT_NE(marked_text.find('-'), std::string::npos);
    ASSERT_NE(marked_text.find('_'), std::string::npos);
    std::string with_plus = marked_text;
    std::replace(with_plus.begin(), with_plus.end(), '-', '+');
    std::string with_slash = marked_text;
    std::replace(with_slash.begin(), with_slash.end(), '_', '/');
    // 43 characters carry 258 bits: the low 2 bits of the last character are unused.
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string last_bits = text;
    last_bits.back() = alphabet[alphabet.find(last_bits.back()) ^ 1];
    const std::array<std::uint8_t, 33> long_key {};
    const std::string thirty_three = base64url_encode(long_key);

    struct Case {
        std::string_view reason;
        std::string input;
        bool accepted;
    };
    const Case cases[] = {
        { "43 characters", marked_text, true },
        { "with '=' padding", marked_text + "=", false },
        { "'+' in place of '-'", with_plus, false },
        { "'/' in place of '_'", with_slash, false },
        { "non-zero unused bits", last_bits, false },
        { "31 bytes", marked_text.substr(0, 42), false },
        { "33 bytes", thirty_three, false },
        { "a stray character", marked_text.substr(0, 42) + "*", false },
        { "empty", "", false },
    };
    for (const Case& row : cases) {
        Result<X25519PublicKey> as_public = public_key_from_text(row.input);
        Result<X25519PrivateKey> as_private = private_key_from_text(row.input);
        EXPECT_EQ(as_public.has_value(), row.accepted) << row.reason;
        EXPECT_EQ(as_private.has_value(), row.accepted) << row.reason;
        if (!as_private && !row.input.empty()) {
            std::string message = as_private.error().chain_text();
            EXPECT_EQ(message.find(row.input), std::string::npos)
                << "errors never quote key text: " << message;
            EXPECT_EQ(message.find(row.input.substr(0, 8)), std::string::npos) << message;
        }
    }
    EXPECT_EQ(private_key_from_text(marked_text.substr(0, 42)).error().chain_text(),
        "private key must be 32 bytes, not 31");
    EXPECT_EQ(private_key_from_text(marked_text + "=").error().chain_text(),
        "private key is not valid base64url: invalid base64url padding at offset 43");
    EXPECT_EQ(
        private_key_from_text(thirty_three).error().chain_text(), "private key must be 32 bytes, not 33");
}

TEST(DeviceKeyTest, SecretsAreWipedWhenMovedFrom)
{
    X25519PrivateKey key
        = private_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    X25519PrivateKey moved = std::move(key);
    EXPECT_EQ(to_lower_hex(key.bytes()), std::string(64, '0'));
    EXPECT_EQ(
        to_lower_hex(moved.bytes()), "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");

    SecretText text(std::string("secret-text"));
    SecretText moved_text = std::move(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(moved_text.view(), "secret-text");
}

TEST(DeviceNameTest, EnvironmentThenHostNameThenFallback)
{
    const std::string long_name(600, 'x');
    struct Case {
        std::string_view reason;
        std::optional<std::string> variable;
        std::optional<std::string> host_name;
        std::string expected;
    };
    const Case cases[] = {
        { "variable trimmed", "  Desk PC  ", "host", "Desk PC" },
        { "Unicode white space is trimmed too",
            "\xe3\x80\x80\xc2\xa0"
            "Desk\xe2\x80\xa8",
            "host", "Desk" },
        { "spaces only: the host name is used", "   ", "host", "host" },
        { "empty: the host name is used", "", "host", "host" },
        { "not valid UTF-8: the host name is used", "Desk\xff", "host", "host" },
        { "several hundred characters are returned whole", long_name, "host", long_name },
        { "inner spaces stay", " Desk  PC ", std::nullopt, "Desk  PC" },
        { "unset: the host name as the system gave it", std::nullopt, " studio ", " studio " },
        { "unset and no host name", std::nullopt, std::nullopt, "This computer" },
        { "a blank host name", std::nullopt, " \t", "This computer" },
        { "a host name that is not valid UTF-8", std::nullopt, "h\xc0st", "This computer" },
    };
    for (const Case& row : cases) {
        FakeEnvironment environment;
        if (row.variable) environment.set("VELMORA_DEVICE_NAME", *row.variable);
        FixedHostName host_name(row.host_name);
        EXPECT_EQ(default_device_name(environment, host_name), row.expected) << row.reason;
    }
}

TEST(GroupNameTest, WordsComeFromTheLowSixBits)
{
    struct Case {
        std::uint64_t value;
        std::string expected;
    };
    const Case cases[] = {
        { 0, "Quiet Orbit" },
        { 13, "Silver Relay" },
        { 45, "Silver Velmora" },
        { 63, "Bright Thread" },
        { (std::uint64_t { 1 } << 6) | 13, "Silver Relay" },
        { UINT64_MAX, "Bright Thread" },
        { 0xffffffffffffffc0, "Quiet Orbit" },
    };
    for (const Case& row : cases)
        EXPECT_EQ(group_name_from_value(row.value), row.expected) << row.value;

    std::set<std::string> names;
    for (std::uint64_t v = 0; v < 64; ++v)
        names.insert(group_name_from_value(v));
    EXPECT_EQ(names.size(), 64u);

    SeededRandom first(5);
    SeededRandom second(5);
    EXPECT_EQ(random_group_name(first), group_name_from_value(random_u64(second)));
    EXPECT_EQ(names.count(random_group_name()), 1u);
}

TEST(PlatformTest, ThisPlatformComesFromTheBuild)
{
#if defined(__linux__)
    EXPECT_EQ(this_platform(), Platform::Linux);
    EXPECT_EQ(enum_name(this_platform()), "linux");
#elif defined(_WIN32)
    EXPECT_EQ(this_platform(), Platform::Windows);
    EXPECT_EQ(enum_name(this_platform()), "windows");
#endif
    EXPECT_EQ(enum_name(Platform::Windows), "windows");
    EXPECT_EQ(enum_name(Platform::Macos), "macos");
    EXPECT_EQ(enum_name(Platform::Unknown), "unknown");
}

} // namespace
} // namespace velmora::model
