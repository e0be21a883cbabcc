// Memory a hostile message can make one decode spend: declared counts alone reserve at most
// 1 MiB, no text or byte field takes more room than the input has left, and what a decode holds
// at its peak stays proportional to the input: for lists of records, their own size.
//
// This binary counts its heap through replaced global allocation functions; counting is only
// switched on around the decode under test.
//
// On Windows libstdc++ is a DLL whose own calls keep its own allocation functions: a string it
// grows (its out-of-line members) is allocated there and freed here, or the other way round. So
// every block there is a plain malloc block, its size read back with _msize, never a header of
// ours, which a block from the DLL lacks: freeing one through a header (the block's address less
// 16) corrupted wine's heap, and the program overflowed its stack in teardown. The DLL's own
// allocations are not counted there.

#include "protocol/wire/wire_message.hpp"
#include "wire_test_support.hpp"
#include "wire_value_generator.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace {

#ifdef _WIN32
constexpr std::size_t header_size = 0;
std::size_t block_size(void* block)
{
    return _msize(block);
}
#else
// A header in front of each block keeps its size, so frees can be counted too. 16 bytes keep
// the block aligned as malloc's.
constexpr std::size_t header_size = 16;
std::size_t block_size(void* block)
{
    return *static_cast<std::size_t*>(block);
}
#endif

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
    if constexpr (header_size != 0) *reinterpret_cast<std::size_t*>(block) = size;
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
    const std::size_t size = block_size(block);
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

TEST(WireMemory, TextsAndBytesNeverTakeMoreRoomThanTheInputLeft)
{
    // Declared lengths far past a short input: no room for them is taken before the field
    // fails. The largest block is then the error's text.
    struct Case {
        std::string reason;
        std::string input;
        std::string text;
    };
    const std::string frame_prefix = "81" + s("VideoFrame") + "97";
    const std::string frame_numbers = "01020101";
    const std::vector<Case> cases {
        { "jpeg as an array declaring 2^32 - 1 elements, holding ten",
            frame_prefix + s("l") + s("t") + frame_numbers + "ddffffffff" + repeat("7f", 10),
            "IO error while reading marker: failed to fill whole buffer" },
        { "jpeg as an array declaring 2^32 - 1 elements, holding ten of two bytes each",
            frame_prefix + s("l") + s("t") + frame_numbers + "ddffffffff" + repeat("ccff", 10),
            "IO error while reading marker: failed to fill whole buffer" },
        { "jpeg as bin 32 declaring 4 GiB",
            frame_prefix + s("l") + s("t") + frame_numbers + "c6ffffffff" + repeat("00", 10),
            "IO error while reading data: unexpected end of file" },
        { "a text as str 32 declaring 4 GiB", frame_prefix + "dbffffffff" + repeat("61", 10),
            "IO error while reading data: unexpected end of file" },
    };
    for (const auto& [reason, input, text] : cases) {
        SCOPED_TRACE(reason);
        const auto bytes = unhex(input);
        AllocationProbe probe;
        auto decoded = decode_wire_message_detailed(bytes);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, DecodeErrorKind::Truncated);
        EXPECT_EQ(decoded.error().message, text);
        EXPECT_LE(probe.largest(), 128u);
    }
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
// `input_bytes`, chosen one past a capacity a list reaches by doubling from its first
// reservation: the worst moment for a list that grows as its elements arrive, when the last
// element makes it grow once more and the old and the new storage are both alive.
std::size_t worst_count(std::size_t input_bytes, std::size_t record_size, std::size_t wire_size)
{
    std::size_t capacity = testing::one_mebibyte / record_size;
    while ((2 * capacity + 1) * wire_size <= input_bytes)
        capacity *= 2;
    return capacity + 1;
}

// The densest record lists the reader accepts hold 128-byte GroupMembers read from 8 bytes
// each (array form, all seven fields since the last has no default, empty texts, smallest
// numbers): 16 bytes of records per input byte. A list longer
// than its first reservation is counted over the input before it is read, so it holds its
// records once and never grows; 20 leaves room for the rest of the message.
constexpr double max_peak_per_input_byte = 20.0;
// Besides the records: the message's other parts, all small here.
constexpr std::size_t other_parts = testing::one_mebibyte / 16;

// GroupSync in array form: package [group, secret], sender, ports. The group is opened up to
// its members; what follows the members closes the message.
const std::string sync = "81" + testing::s("GroupSync") + "9492";
const std::string sync_end = "90"
                             "94a0a000a0"
                             "0000";
const std::string members_prefix = sync + "95a0a000";
const std::string members_suffix = "90" + sync_end;

TEST(WireMemory, AMessageOfTinyRecordsStaysWithinTheBound)
{
    // Each list fills one message with its densest records. Each case runs at two sizes four
    // times apart, and the ratio does not grow with the input.
    //
    // The link layer lets a message reach 64 MiB; there each of these lists peaks at about
    // 1.1 GB at most, too much for a test that shares two cores with others. What the bound is
    // about is the ratio, which the sizes here already show.
    constexpr std::size_t large_input = 8 * testing::one_mebibyte;
    struct Case {
        std::string reason;
        std::string prefix;
        std::string element;
        std::string suffix;
        std::size_t record_size;
    };
    const std::vector<Case> cases {
        { "displays of a ping", "81" + s("Ping") + "9205", "97a0a000000000c2", "",
            sizeof(model::DisplayInfo) },
        { "members of a group", members_prefix, "97a0a000a0c2c2c0", members_suffix,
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
            if (record_size > 1) {
                // The records once, reserved whole: no growth step keeps old storage alive.
                EXPECT_LE(peak, count * record_size + other_parts);
            } else {
                // Byte sequences still grow past their first reservation (doubling: old and
                // new storage at once), which costs at most three bytes per input byte.
                EXPECT_LE(peak, 3 * count + testing::one_mebibyte);
            }
            if (small_ratio == 0.0)
                small_ratio = ratio;
            else
                EXPECT_LE(ratio, small_ratio * 1.05) << "the peak grows faster than the input";
        }
    }
}

TEST(WireMemory, ListsThatEndBeforeTheirCountFailAsBeforeWithinTheBound)
{
    // A list that declares more than its input holds (or holds something else) fails with the
    // very error it always did: counting the input ahead is only a measure, and its own failure
    // is never the decode's. What it reserves stays within the bound all the same, also when
    // the list breaks off after many good records, when whole values that are no records fill
    // the rest, and when a list inside a record of a list is the one that breaks.
    constexpr std::size_t held = 256 * 1024;
    const std::string member = "97a0a000a0c2c2c0";
    const std::string node = "95a000000000";
    const std::string layout_prefix = sync + "95a0a00090";
    using Kind = DecodeErrorKind;
    // `copies` of `hex`, one after another.
    struct Piece {
        std::string hex;
        std::size_t copies;
    };
    struct Case {
        std::string reason;
        std::string list; // the message up to the list's count
        std::size_t declared;
        std::vector<Piece> elements;
        Kind kind;
        std::string text;
    };
    const std::string deep = repeat("91", 2000) + "c0";
    const std::string unit_expected_member = "invalid type: unit value, expected struct GroupMember";
    const std::string truncated_marker = "IO error while reading marker: failed to fill whole buffer";
    const std::vector<Case> cases {
        { "one member more declared than held", members_prefix, held + 1, { { member, held } },
            Kind::Truncated, truncated_marker },
        { "a million more declared than held", members_prefix, held + 1'000'000, { { member, held } },
            Kind::Truncated, truncated_marker },
        { "the last member cut off in its name", members_prefix, held + 1,
            { { member, held }, { "97a0a36162", 1 } }, Kind::Truncated,
            "IO error while reading data: unexpected end of file" },
        { "the last member cut off before its last field", members_prefix, held + 1,
            { { member, held }, { "97a0a000a0c2c2", 1 } }, Kind::Truncated, truncated_marker },
        { "nils after the members, each a whole value", members_prefix, 5 * held,
            { { member, held }, { "c0", 4 * held } }, Kind::InvalidType, unit_expected_member },
        { "nothing but nils, each a whole value", members_prefix, 2 * held, { { "c0", 2 * held } },
            Kind::InvalidType, unit_expected_member },
        { "whole values as long as a member, but no members", members_prefix, held,
            { { "97c0c0c0c0c0c0c0", held } }, Kind::InvalidType,
            "invalid type: unit value, expected a string" },
        { "a reserved marker after the members", members_prefix, held + 1, { { member, held }, { "c1", 1 } },
            Kind::WrongMarker, "wrong msgpack marker reserved marker 0xc1" },
        { "a name nested past the depth limit", members_prefix, held + 1,
            { { member, held }, { "97a0" + deep, 1 } }, Kind::InvalidType,
            "invalid type: sequence, expected a string" },
        { "the members list closed, the message cut short", members_prefix, held, { { member, held } },
            Kind::Truncated, truncated_marker },
        { "a node whose displays are nils, between nodes and values as long as nodes", layout_prefix,
            2 * held + 1,
            { { node, held }, { "96a000000000" + fmt::format("dd{:08x}", 4 * held), 1 }, { "c0", 4 * held },
                { "95c0c0c0c0c0", held } },
            Kind::InvalidType, "invalid type: unit value, expected struct DisplayInfo" },
    };
    for (const auto& [reason, list, declared, elements, kind, text] : cases) {
        SCOPED_TRACE(reason);
        auto input = unhex(list + fmt::format("dd{:08x}", declared));
        for (const auto& [hex, copies] : elements) {
            const auto piece = tiny_records("", hex, copies, "");
            input.insert(input.end(), piece.begin(), piece.end());
        }
        std::size_t peak = 0;
        {
            AllocationProbe probe;
            auto decoded = decode_wire_message_detailed(input);
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().kind, kind) << decode_error_kind_name(decoded.error().kind);
            EXPECT_EQ(decoded.error().message, text);
            peak = probe.peak();
        }
        const double ratio = static_cast<double>(peak) / static_cast<double>(input.size());
        std::printf(
            "%s: peak %zu bytes for %zu input bytes (%.1fx)\n", reason.c_str(), peak, input.size(), ratio);
        EXPECT_LE(ratio, max_peak_per_input_byte);
    }
}

TEST(WireMemory, CountingAListFirstChangesNoDecode)
{
    // With no room reserved up front, every non-empty list and byte sequence is counted over the
    // input before it is read. Generated messages of every kind, whole and then flipped, cut and
    // spliced, decode to the same value or fail with the same error as with the default limits.
    WireLimits counting_every_list;
    counting_every_list.max_reserve_bytes = 0;
    testing::ValueGenerator generator(20270101);
    std::vector<std::vector<std::uint8_t>> messages;
    for (int round = 0; round < 200; ++round)
        messages.push_back(*encode_wire_message(generator.make<WireMessage>()));
    std::size_t refused = 0;
    for (int round = 0; round < 4000; ++round) {
        auto bytes = messages[generator.below(messages.size())];
        const auto edits = round < 200 ? 0 : 1 + generator.below(3);
        for (std::uint64_t edit = 0; edit < edits && !bytes.empty(); ++edit) {
            testing::edit_at_random(bytes, generator, 3);
        }
        const auto as_usual = decode_wire_message_detailed(bytes);
        const auto counted = decode_wire_message_detailed(bytes, counting_every_list);
        ASSERT_EQ(as_usual.has_value(), counted.has_value()) << testing::hex(bytes);
        if (as_usual) {
            EXPECT_TRUE(*as_usual == *counted) << testing::hex(bytes);
        } else {
            ++refused;
            EXPECT_EQ(as_usual.error().kind, counted.error().kind) << testing::hex(bytes);
            EXPECT_EQ(as_usual.error().message, counted.error().message) << testing::hex(bytes);
        }
    }
    EXPECT_GT(refused, 0u);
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
