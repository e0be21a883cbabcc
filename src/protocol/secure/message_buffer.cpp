#include "protocol/secure/message_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace velmora::secure {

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
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_peak_footprint = std::exchange(other.m_peak_footprint, 0);
    }
    return *this;
}

MessageBuffer::~MessageBuffer()
{
    std::free(m_data);
}

Result<std::span<std::uint8_t>> MessageBuffer::extend(std::size_t count, std::size_t limit)
{
    const std::size_t needed = m_size + count;
    if (needed > m_capacity) {
        const std::size_t capacity = std::max(needed, std::min(limit, 2 * m_capacity));
        auto* grown = static_cast<std::uint8_t*>(std::realloc(m_data, std::max<std::size_t>(capacity, 1)));
        if (grown == nullptr) return fail("could not allocate the secure message buffer");
        const std::size_t footprint = grown == m_data ? capacity : capacity + m_capacity;
        m_peak_footprint = std::max(m_peak_footprint, footprint);
        m_data = grown;
        m_capacity = capacity;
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
