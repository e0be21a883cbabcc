#include "protocol/secure/message_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace velmora::secure {
namespace {

struct Block {
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
};

// The one large block kept for the next large message.
class SpareBlock {
public:
    // The kept block when it holds at least `capacity` bytes; none otherwise.
    Block take(std::size_t capacity)
    {
        std::lock_guard lock(m_mutex);
        if (m_block.capacity < capacity) return {};
        return std::exchange(m_block, {});
    }
    // Keeps the larger of `block` and the kept one, and frees the other.
    void offer(Block block)
    {
        {
            std::lock_guard lock(m_mutex);
            if (block.capacity > m_block.capacity) std::swap(block, m_block);
        }
        std::free(block.data);
    }

    void clear()
    {
        Block block;
        {
            std::lock_guard lock(m_mutex);
            block = std::exchange(m_block, {});
        }
        std::free(block.data);
    }

private:
    std::mutex m_mutex;
    Block m_block;
};

// Never destroyed: a buffer may end on any thread, late in the process's exit too.
SpareBlock& spare_block()
{
    static SpareBlock* const spare = new SpareBlock;
    return *spare;
}

} // namespace

MessageBuffer::MessageBuffer(MessageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_peak_footprint(std::exchange(other.m_peak_footprint, 0))
{
}

MessageBuffer& MessageBuffer::operator=(MessageBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_peak_footprint = std::exchange(other.m_peak_footprint, 0);
    }
    return *this;
}

MessageBuffer::~MessageBuffer()
{
    release();
}

void MessageBuffer::release()
{
    if (m_capacity >= reused_block_threshold)
        spare_block().offer({ m_data, m_capacity });
    else
        std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

void MessageBuffer::release_kept_block()
{
    spare_block().clear();
}

Result<std::span<std::uint8_t>> MessageBuffer::extend(std::size_t count, std::size_t limit)
{
    const std::size_t needed = m_size + count;
    if (needed > m_capacity) {
        const std::size_t capacity = std::max(needed, std::min(limit, 2 * m_capacity));
        const Block spare = capacity >= reused_block_threshold ? spare_block().take(needed) : Block {};
        if (spare.data != nullptr) {
            if (m_size > 0) std::memcpy(spare.data, m_data, m_size);
            std::free(m_data);
            m_peak_footprint = std::max(m_peak_footprint, spare.capacity + m_capacity);
            m_data = spare.data;
            m_capacity = spare.capacity;
        } else {
            auto* grown
                = static_cast<std::uint8_t*>(std::realloc(m_data, std::max<std::size_t>(capacity, 1)));
            if (grown == nullptr) return fail("could not allocate the secure message buffer");
            const std::size_t footprint = grown == m_data ? capacity : capacity + m_capacity;
            m_peak_footprint = std::max(m_peak_footprint, footprint);
            m_data = grown;
            m_capacity = capacity;
        }
    }
    const std::span<std::uint8_t> room(m_data + m_size, count);
    m_size = needed;
    return room;
}

bool operator==(const MessageBuffer& buffer, std::span<const std::uint8_t> other)
{
    return buffer.size() == other.size()
        && (other.empty() || std::memcmp(buffer.data(), other.data(), other.size()) == 0);
}

} // namespace velmora::secure
