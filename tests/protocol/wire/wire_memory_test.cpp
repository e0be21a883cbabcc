// Memory a hostile message can make one decode spend: declared counts reserve at most 1 MiB,
// and what a decode holds at its peak stays proportional to the input.
//
// This binary counts its heap through replaced global allocation functions; counting is only
// switched on around the decode under test.

#include "protocol/wire/wire_message.hpp"
#include "wire_test_support.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <new>

namespace {

// A header in front of each block keeps its size, so frees can be counted too. 16 bytes keep
// the block aligned as malloc's.
constexpr std::size_t header_size = 16;

std::atomic<bool> counting { false };
std::atomic<std::size_t> live_bytes { 0 };
std::atomic<std::size_t> peak_bytes { 0 };
std::atomic<std::size_t> largest_block { 0 };
// When set, blocks larger than this fail as if memory had run out.
std::atomic<std::size_t> refuse_above { 0 };

void* allocate(std::size_t size)
{
    const std::size_t limit = refuse_above.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + header_size));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    if (counting.load(std::memory_order_relaxed)) {
        const std::size_t now = live_bytes.fetch_add(size) + size;
        std::size_t peak = peak_bytes.load();
        while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) { }
        std::size_t largest = largest_block.load();
        while (size > largest && !largest_block.compare_exchange_weak(largest, size)) { }
    }
    return block + header_size;
}

void release(void* pointer)
{
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - header_size;
    const std::size_t size = *reinterpret_cast<std::size_t*>(block);
    if (counting.load(std::memory_order_relaxed)) {
        // Blocks allocated before counting began may be freed during it.
        std::size_t now = live_bytes.load();
        while (!live_bytes.compare_exchange_weak(now, now >= size ? now - size : 0)) { }
    }
    std::free(block);
}

struct AllocationProbe {
    AllocationProbe()
    {
        live_bytes = 0;
        peak_bytes = 0;
        largest_block = 0;
        counting = true;
    }
    ~AllocationProbe() { counting = false; }
    std::size_t peak() const { return peak_bytes.load(); }
    std::size_t largest() const { return largest_block.load(); }
};

} // namespace

void* operator new(std::size_t size)
{
    if (void* pointer = allocate(size)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}

namespace velmora::protocol {
namespace {

using testing::repeat;
using testing::s;
using testing::unhex;

TEST(WireMemory, AListDeclaringAMillionElementsInTwentyBytes)
{
    // Ping as an array: sent_at_ms, then displays declaring 1,000,000 elements, of which the
    // first is cut off after seven bytes.
    const auto input = unhex("81" + s("Ping")
        + "92"
          "05"
          "dd000f4240"
          "97a0a000000000");
    ASSERT_EQ(input.size(), 20u);
    AllocationProbe probe;
    auto decoded = decode_wire_message_detailed(input);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind, DecodeErrorKind::Truncated);
    EXPECT_EQ(decoded.error().message, "IO error while reading marker: failed to fill whole buffer");
    EXPECT_LE(probe.largest(), testing::one_mebibyte);
    EXPECT_LE(probe.peak(), testing::one_mebibyte);
    std::printf("a million displays declared in 20 bytes: largest block %zu bytes, peak %zu bytes\n",
        probe.largest(), probe.peak());
}

TEST(WireMemory, DeclaredCountsNeverReserveMoreThanOneMebibyte)
{
    struct Case {
        std::string reason;
        std::string input;
    };
    const std::string frame_prefix = "81" + s("VideoFrame") + "97" + s("l") + s("t") + "010201 01";
    // 8 MiB of input behind each header, so only the cap holds the reservation down; the first
    // element then fails, so nothing grows beyond what was reserved.
    const std::string filler = repeat("c1", 8 * testing::one_mebibyte);
    const std::vector<Case> cases {
        { "byte field declaring 2^32 - 1 elements", frame_prefix + "ddffffffff" + filler },
        { "display list declaring 2^32 - 1 elements",
            "81" + s("Ping")
                + "92"
                  "05"
                  "ddffffffff"
                + filler },
    };
    for (const auto& [reason, input] : cases) {
        SCOPED_TRACE(reason);
        const auto bytes = unhex(input);
        AllocationProbe probe;
        auto decoded = decode_wire_message_detailed(bytes);
        EXPECT_FALSE(decoded.has_value());
        EXPECT_LE(probe.largest(), testing::one_mebibyte);
    }
}

TEST(WireMemory, PeakStaysProportionalToTheInput)
{
    // The densest records the reader accepts: 8-byte DisplayInfos in array form, and a jpeg of
    // one byte per element. Each is decoded whole; the peak of live heap during the decode is
    // compared with the input's size.
    const std::size_t count = 256 * 1024;
    struct Case {
        std::string reason;
        std::vector<std::uint8_t> input;
    };
    std::vector<Case> cases;
    cases.push_back({ "tiny displays",
        unhex("81" + s("Ping")
            + "92"
              "05"
              "dd00040000"
            + repeat("97a0a000000000c2", count)) });
    cases.push_back({ "small jpeg bytes",
        unhex("81" + s("VideoFrame") + "97" + s("l") + s("t")
            + "01020101"
              "dd00040000"
            + repeat("7f", count)) });
    for (const auto& [reason, input] : cases) {
        SCOPED_TRACE(reason);
        std::size_t peak = 0;
        {
            AllocationProbe probe;
            auto decoded = decode_wire_message_detailed(input);
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
            peak = probe.peak();
        }
        const double ratio = static_cast<double>(peak) / static_cast<double>(input.size());
        RecordProperty(reason, std::to_string(ratio));
        std::printf(
            "%s: peak %zu bytes for %zu input bytes (%.1fx)\n", reason.c_str(), peak, input.size(), ratio);
        EXPECT_LE(ratio, 64.0);
    }
}

// A message of `count` copies of one tiny record between a prefix and a suffix, built as bytes
// (a hex text of tens of MiB would cost more than the decode under test).
std::vector<std::uint8_t> tiny_records(
    std::string_view prefix, std::string_view element, std::size_t count, std::string_view suffix)
{
    const auto head = unhex(prefix);
    const auto one = unhex(element);
    const auto tail = unhex(suffix);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(head.size() + one.size() * count + tail.size());
    bytes.insert(bytes.end(), head.begin(), head.end());
    for (std::size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), one.begin(), one.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// The most elements of `record_size` bytes in memory and `wire_size` on the wire that fit in
// `input_bytes`, chosen one past a capacity the list reaches by doubling from its first
// reservation, so that the last element makes it grow once more: the worst moment, when the
// old and the new storage are both alive.
std::size_t worst_count(std::size_t input_bytes, std::size_t record_size, std::size_t wire_size)
{
    std::size_t capacity = testing::one_mebibyte / record_size;
    while ((2 * capacity + 1) * wire_size <= input_bytes)
        capacity *= 2;
    return capacity + 1;
}

TEST(WireMemory, AMessageOfTinyRecordsStaysWithinTheBound)
{
    // The densest record lists the reader accepts, each filling one message: every record in
    // array form with empty texts and the smallest numbers. A list's storage grows by doubling
    // once past its first reservation, so the decode peaks at three times what the records
    // themselves take: 48 bytes per input byte at most, for 128-byte GroupMembers read from 8
    // bytes each; 50 leaves room for the rest of the message. Each case runs at two sizes four
    // times apart, and the ratio does not grow with the input.
    //
    // The link layer lets a message reach 64 MiB; there each of these lists peaks at about
    // 1.6 GB (1.3 GB resident) and takes about 5 s under the sanitizers, too much for a test
    // that shares two cores with others. What the bound is about is the ratio, which the sizes
    // here already show.
    constexpr double max_peak_per_input_byte = 50.0;
    constexpr std::size_t large_input = 8 * testing::one_mebibyte;
    struct Case {
        std::string reason;
        std::string prefix;
        std::string element;
        std::string suffix;
        std::size_t record_size;
    };
    // GroupSync in array form: package [group, secret], sender, ports.
    const std::string sync = "81" + s("GroupSync") + "9492";
    const std::string sync_end = "90"
                                 "94a0a000a0"
                                 "0000";
    const std::vector<Case> cases {
        { "displays of a ping", "81" + s("Ping") + "9205", "97a0a000000000c2", "",
            sizeof(model::DisplayInfo) },
        { "members of a group", sync + "95a0a000", "97a0a000a0c2c2c0", "90" + sync_end,
            sizeof(model::GroupMember) },
        { "layout nodes of a group", sync + "95a0a00090", "95a000000000", sync_end,
            sizeof(model::LayoutNode) },
        { "removals of a group", sync + "97a0a0009090c0", "92a000", sync_end, sizeof(model::RemovedMember) },
        { "png bytes of a clipboard", "81" + s("Clipboard") + "97a0a000c0c0c0", "01", "", 1 },
    };
    for (const auto& [reason, prefix, element, suffix, record_size] : cases) {
        double small_ratio = 0.0;
        for (std::size_t input_bytes : { large_input / 4, large_input }) {
            SCOPED_TRACE(reason + " in " + std::to_string(input_bytes) + " bytes");
            const std::size_t wire_size = element.size() / 2;
            const std::size_t count = worst_count(input_bytes, record_size, wire_size);
            const auto input = tiny_records(prefix + fmt::format("dd{:08x}", count), element, count, suffix);
            std::size_t peak = 0;
            {
                AllocationProbe probe;
                auto decoded = decode_wire_message_detailed(input);
                ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
                peak = probe.peak();
            }
            const double ratio = static_cast<double>(peak) / static_cast<double>(input.size());
            std::printf("%s: %zu records in %zu bytes, peak %zu bytes (%.1fx)\n", reason.c_str(), count,
                input.size(), peak, ratio);
            RecordProperty(reason + " " + std::to_string(input_bytes), std::to_string(ratio));
            EXPECT_LE(ratio, max_peak_per_input_byte);
            // Beyond the doubling, nothing: old and new storage and the first reservation.
            EXPECT_LE(peak, 3 * count * record_size + testing::one_mebibyte);
            if (small_ratio == 0.0)
                small_ratio = ratio;
            else
                EXPECT_LE(ratio, small_ratio * 1.05) << "the peak grows faster than the input";
        }
    }
}

TEST(WireMemory, RunningOutOfMemoryIsAnError)
{
    VideoFrameMessage frame;
    frame.jpeg.assign(2 * testing::one_mebibyte, 0x7f);
    const WireMessage message = std::move(frame);
    const auto bytes = *encode_wire_message(message);
    refuse_above = testing::one_mebibyte;
    auto decoded = decode_wire_message_detailed(bytes);
    auto encoded = encode_wire_message(message);
    refuse_above = 0;
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind, DecodeErrorKind::OutOfMemory);
    EXPECT_EQ(decoded.error().message, "out of memory while decoding");
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().message(), "out of memory while encoding");
}

} // namespace
} // namespace velmora::protocol
