#pragma once
// A shared value that a writer replaces whole while other threads read it. Readers copy the
// pointer under a short lock and use the value outside it. Not std::atomic<std::shared_ptr>:
// libstdc++ 12 lets go of that one's internal lock after a load with relaxed order, so a reader's
// read of the old pointer is not ordered before the next store's write of the new one.

#include <memory>
#include <mutex>
#include <utility>

namespace velmora::async {

template <typename T> class PublishedPtr {
public:
    PublishedPtr() = default;
    PublishedPtr(const PublishedPtr&) = delete;
    PublishedPtr& operator=(const PublishedPtr&) = delete;

    std::shared_ptr<T> load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void store(std::shared_ptr<T> value)
    {
        {
            std::lock_guard lock(m_mutex);
            m_value.swap(value);
        }
        // The old value, if this was its last holder, is destroyed outside the lock.
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_value;
};

} // namespace velmora::async
