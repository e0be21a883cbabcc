#pragma once
// The reassembly buffer of a received secure message.
//
// It grows with std::realloc rather than as a std::vector: for large blocks the C library can
// move pages instead of copying them, so a 64 MiB message is neither copied on every doubling
// nor held twice while it moves. Appending hands out uninitialised room, which the chunk
// decryption fills directly.
//
// A large block (reused_block_threshold and up) is not given back to the system when its
// buffer ends: the process keeps the largest one released, and the next message that grows past
// the threshold takes it over. Memory written once stays mapped, while fresh memory costs a page
// fault and the zeroing of a page for every 4 KiB it is first written, which for a large message
// costs more than decrypting it. At most one such block is kept, never larger than a message
// already received, and it goes when a transfer ends (release_kept_block).

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::secure {

class MessageBuffer {
public:
    MessageBuffer() = default;
    MessageBuffer(MessageBuffer&& other) noexcept;
    MessageBuffer& operator=(MessageBuffer&& other) noexcept;
    MessageBuffer(const MessageBuffer&) = delete;
    MessageBuffer& operator=(const MessageBuffer&) = delete;
    ~MessageBuffer();

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::span<const std::uint8_t> bytes() const { return { m_data, m_size }; }
    std::size_t capacity() const { return m_capacity; }
    std::vector<std::uint8_t> to_vector() const { return { m_data, m_data + m_size }; }
    // The most memory the buffer may have held at once: its capacity, or, while a growth moved
    // the block, the old and the new block together (an upper bound: the C library may have
    // moved pages rather than copied them).
    std::size_t peak_footprint() const { return m_peak_footprint; }

    // Adds `count` bytes of room at the end and returns it, or an error when memory ran out.
    // The capacity at least doubles, but never beyond `limit` unless the size needs it.
    [[nodiscard]] Result<std::span<std::uint8_t>> extend(std::size_t count, std::size_t limit);
    // Gives back the last `count` bytes (after a failed fill).
    void shrink_by(std::size_t count) { m_size = count > m_size ? 0 : m_size - count; }
    // Empties the buffer and keeps its block, for the next message of a stream.
    void clear() { m_size = 0; }

    friend bool operator==(const MessageBuffer& buffer, std::span<const std::uint8_t> other);

    static constexpr std::size_t reused_block_threshold = std::size_t { 1 } << 20;
    // Frees the kept block, once a burst of large messages is over (a transfer has ended).
    static void release_kept_block();

private:
    void release();

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_peak_footprint = 0;
};

} // namespace velmora::secure
