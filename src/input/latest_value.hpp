#pragma once
// A cell that keeps only the newest value written, with a version so that a reader sees each
// change once: pointer positions, where only the last one matters.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::input {

template <typename T> class LatestValue {
public:
    void publish(T value)
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(m_mutex);
            m_value = std::move(value);
            ++m_version;
            wake = m_on_publish;
        }
        if (wake) wake();
    }

    // The value when it changed since `seen_version` (which is moved on).
    std::optional<T> take_if_newer(std::uint64_t& seen_version) const
    {
        std::lock_guard lock(m_mutex);
        if (m_version == seen_version || !m_value) return std::nullopt;
        seen_version = m_version;
        return m_value;
    }

    void set_on_publish(std::function<void()> wake)
    {
        std::lock_guard lock(m_mutex);
        m_on_publish = std::move(wake);
    }

    // The writer is gone for good: a reader waiting for changes stops.
    void close()
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            wake = m_on_publish;
        }
        if (wake) wake();
    }
    bool closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<T> m_value;
    std::uint64_t m_version = 0;
    bool m_closed = false;
    std::function<void()> m_on_publish;
};

} // namespace velmora::input
