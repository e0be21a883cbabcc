#include "base/clock.hpp"
#include "base/environment.hpp"
#include "base/random.hpp"
#include "base/uuid.hpp"

#include <gtest/gtest.h>
#include <set>

namespace velmora {
namespace {

TEST(Uuid, VersionFourTextForm)
{
    SeededRandom random(7);
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string text = new_uuid_v4(random);
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t position : { 8u, 13u, 18u, 23u })
            ASSERT_EQ(text[position], '-') << text;
        for (std::size_t j = 0; j < text.size(); ++j) {
            if (text[j] == '-') continue;
            ASSERT_TRUE((text[j] >= '0' && text[j] <= '9') || (text[j] >= 'a' && text[j] <= 'f')) << text;
        }
        EXPECT_EQ(text[14], '4') << "version nibble";
        EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << "variant nibble";
        EXPECT_EQ(uuid_text(parse_uuid(text).value()), text);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, FixedBytesAndParsing)
{
    UuidBytes bytes { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
        0xee, 0xff };
    EXPECT_EQ(uuid_text(bytes), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(parse_uuid("00112233-4455-6677-8899-AABBCCDDEEFF"), bytes);
    const std::string_view refused[] = {
        "",
        "00112233445566778899aabbccddeeff", // no hyphens
        "00112233-4455-6677-8899-aabbccddeef", // short
        "00112233-4455-6677-8899-aabbccddeeff0", // long
        "0011223-34455-6677-8899-aabbccddeeff", // hyphen misplaced
        "00112233-4455-6677-8899-aabbccddeefg", // not hex
    };
    for (auto text : refused)
        EXPECT_FALSE(parse_uuid(text).has_value()) << text;
}

TEST(Random, SeededSourceIsDeterministicAndOpenSslFills)
{
    SeededRandom a(42), b(42), c(43);
    EXPECT_EQ(random_bytes<24>(a), random_bytes<24>(b));
    EXPECT_NE(random_bytes<24>(a), random_bytes<24>(c));

    std::array<std::uint8_t, 64> zero {};
    auto first = random_bytes<64>(system_random());
    auto second = random_bytes<64>(system_random());
    EXPECT_NE(first, zero);
    EXPECT_NE(first, second);

    SeededRandom random(1);
    for (int i = 0; i < 1000; ++i)
        ASSERT_LT(random_below(random, 3), 3u);
    EXPECT_EQ(random_below(random, 1), 0u);
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    ManualClock clock;
    auto start = clock.now();
    EXPECT_EQ(clock.now(), start);
    clock.advance(std::chrono::seconds(16));
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(16));
    MonotonicClock& seam = clock;
    EXPECT_EQ(seam.now(), start + std::chrono::seconds(16));
    // Ages of a few minutes can be subtracted from a fresh manual clock.
    EXPECT_GT(start.time_since_epoch(), std::chrono::hours(1));

    auto real_first = real_monotonic_clock().now();
    EXPECT_LE(real_first, real_monotonic_clock().now());
}

TEST(Clock, EpochMillis)
{
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    struct Row {
        system_clock::time_point at;
        std::uint64_t millis;
        std::string_view reason;
    };
    const Row rows[] = {
        { system_clock::time_point {}, 0, "the epoch itself" },
        { system_clock::time_point { milliseconds(1700000000123) }, 1700000000123, "a recent time" },
        { system_clock::time_point { std::chrono::microseconds(1999) }, 1, "sub-millisecond part truncated" },
        { system_clock::time_point { milliseconds(-1) }, 0, "just before the epoch" },
        { system_clock::time_point { std::chrono::hours(-24 * 365 * 30) }, 0, "long before the epoch" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(epoch_millis(row.at), row.millis) << row.reason;
    EXPECT_GT(epoch_millis_now(), 1700000000000u);
}

TEST(Environment, FakeAndProcess)
{
    FakeEnvironment environment { { "VELMORA_DEVICE_NAME", "desk" }, { "VELMORA_DISABLE_AUTOSTART", "" } };
    const Environment& seam = environment;
    EXPECT_EQ(seam.get("VELMORA_DEVICE_NAME"), "desk");
    EXPECT_EQ(seam.get("VELMORA_DISABLE_AUTOSTART"), "") << "an empty value is still set";
    EXPECT_EQ(seam.get("VELMORA_DATA_DIR"), std::nullopt);
    environment.set("VELMORA_DATA_DIR", "/tmp/x");
    EXPECT_EQ(seam.get("VELMORA_DATA_DIR"), "/tmp/x");
    environment.unset("VELMORA_DATA_DIR");
    EXPECT_EQ(seam.get("VELMORA_DATA_DIR"), std::nullopt);

    // PATH is set for every test process; a name with odd characters is simply unset.
    EXPECT_TRUE(process_environment().get("PATH").has_value());
    EXPECT_FALSE(process_environment().get("VELMORA_SURELY_NOT_SET_4711").has_value());
}

} // namespace
} // namespace velmora
