// The reassembly buffer of received messages: growth that keeps what it holds, and the reuse of
// a large block by the next large message.

#include "protocol/secure/message_buffer.hpp"

#include <gtest/gtest.h>

namespace velmora::secure {
namespace {

constexpr std::size_t piece = 60'000;
constexpr std::size_t limit = 64 * 1024 * 1024;

std::uint8_t pattern_at(std::size_t index, std::uint8_t seed)
{
    return static_cast<std::uint8_t>(index * 31 + seed);
}

// Appends `total` patterned bytes in pieces, as chunks arrive.
void fill(MessageBuffer& buffer, std::size_t total, std::uint8_t seed)
{
    while (buffer.size() < total) {
        const std::size_t start = buffer.size();
        auto room = buffer.extend(std::min(piece, total - start), limit);
        ASSERT_TRUE(room.has_value());
        for (std::size_t i = 0; i < room->size(); ++i)
            (*room)[i] = pattern_at(start + i, seed);
    }
}

bool holds_pattern(const MessageBuffer& buffer, std::uint8_t seed)
{
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (buffer.data()[i] != pattern_at(i, seed)) return false;
    return true;
}

TEST(MessageBufferTest, GrowthKeepsTheBytes)
{
    for (const std::size_t total : { std::size_t { 1 }, piece + 1, MessageBuffer::reused_block_threshold + 1,
             3 * MessageBuffer::reused_block_threshold }) {
        MessageBuffer buffer;
        fill(buffer, total, 7);
        EXPECT_EQ(buffer.size(), total);
        EXPECT_TRUE(holds_pattern(buffer, 7)) << total;
    }
}

TEST(MessageBufferTest, TheNextLargeMessageTakesOverAReleasedBlock)
{
    const std::size_t large = 3 * MessageBuffer::reused_block_threshold;
    {
        MessageBuffer first;
        fill(first, large, 1);
    }
    MessageBuffer second;
    // While its room stays below the threshold the buffer grows on its own; past it, it moves
    // into the kept block (at least as large as the one released) with what it already holds.
    fill(second, MessageBuffer::reused_block_threshold / 2, 2);
    EXPECT_LT(second.capacity(), MessageBuffer::reused_block_threshold);
    fill(second, MessageBuffer::reused_block_threshold + 1, 2);
    EXPECT_GE(second.capacity(), large);
    EXPECT_TRUE(holds_pattern(second, 2));
    fill(second, large, 2);
    EXPECT_TRUE(holds_pattern(second, 2));
}

} // namespace
} // namespace velmora::secure
