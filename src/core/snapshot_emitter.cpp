#include "core/snapshot_emitter.hpp"

#include "base/log.hpp"

#include <mutex>

namespace velmora::core {

bool SnapshotEmitter::is_stale(std::uint64_t sequence) const
{
    std::lock_guard lock(m_mutex);
    return sequence <= m_last_emitted || (m_waiting && sequence <= m_waiting->sequence);
}

void SnapshotEmitter::offer(std::uint64_t sequence, std::string payload, const Deliver& deliver)
{
    std::unique_lock lock(m_mutex);
    if (sequence <= m_last_emitted || (m_waiting && sequence <= m_waiting->sequence)) return;
    m_waiting = Waiting { sequence, std::move(payload) };
    if (m_delivering) return;
    m_delivering = true;
    while (m_waiting) {
        Waiting next = std::move(*m_waiting);
        m_waiting.reset();
        m_last_emitted = next.sequence;
        lock.unlock();
        try {
            deliver(std::move(next.payload));
        } catch (const std::exception& error) {
            VELMORA_WARN(log_targets::core, "could not emit the snapshot: {}", error.what());
        } catch (...) {
            VELMORA_WARN(log_targets::core, "could not emit the snapshot");
        }
        lock.lock();
    }
    m_delivering = false;
}

std::uint64_t SnapshotEmitter::last_emitted() const
{
    std::lock_guard lock(m_mutex);
    return m_last_emitted;
}

} // namespace velmora::core
