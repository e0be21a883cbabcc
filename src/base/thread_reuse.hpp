#pragma once
// One object per thread, for caches and scratch state that are costly to make: a thread gets
// one from a process-wide pool at its first call and keeps it; when the thread ends the object
// goes back to the pool, and a later thread reuses it as it was left.
//
// Not a thread_local object: GCC before 16 emulates thread-local storage on Windows, and when a
// thread ends that emulation may free a thread_local's storage before its destructor runs, so a
// destructor there reads (and frees through) memory another thread may own by then. What is
// thread_local here is a plain pointer and a notice whose destructor reads none of its storage.

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// `Tag` keeps apart two uses of one type (two contexts of one kind, say).
template <typename T, typename Tag = T> class ThreadReused {
public:
    // This thread's object, made or taken from the pool at its first call.
    static T& for_this_thread()
    {
        thread_local T* mine = nullptr;
        if (mine == nullptr) {
            mine = &pool().lend(std::this_thread::get_id());
            // Made now, so that its destructor runs when this thread ends.
            thread_local const EndOfThread notice;
            (void)notice;
        }
        return *mine;
    }

    // How many objects the pool has made, lent or idle: as many as threads used them at once.
    static std::size_t made() { return pool().made(); }

private:
    struct EndOfThread {
        EndOfThread() = default;
        ~EndOfThread() { pool().take_back(std::this_thread::get_id()); }
        EndOfThread(const EndOfThread&) = delete;
        EndOfThread& operator=(const EndOfThread&) = delete;
    };

    class Pool {
    public:
        T& lend(std::thread::id thread)
        {
            std::unique_ptr<T> object;
            {
                std::lock_guard lock(m_mutex);
                if (!m_idle.empty()) {
                    object = std::move(m_idle.back());
                    m_idle.pop_back();
                }
            }
            const bool fresh = !object;
            if (fresh) object = std::make_unique<T>();
            T& lent = *object;
            std::lock_guard lock(m_mutex);
            if (fresh) ++m_made;
            m_lent.insert_or_assign(thread, std::move(object));
            return lent;
        }

        void take_back(std::thread::id thread)
        {
            std::lock_guard lock(m_mutex);
            auto found = m_lent.find(thread);
            if (found == m_lent.end()) return;
            m_idle.push_back(std::move(found->second));
            m_lent.erase(found);
        }

        std::size_t made() const
        {
            std::lock_guard lock(m_mutex);
            return m_made;
        }

    private:
        mutable std::mutex m_mutex;
        std::unordered_map<std::thread::id, std::unique_ptr<T>> m_lent;
        std::vector<std::unique_ptr<T>> m_idle;
        std::size_t m_made = 0;
    };

    // Never destroyed: threads (the main one among them) may end after static objects are gone.
    static Pool& pool()
    {
        static Pool* const instance = new Pool;
        return *instance;
    }
};

} // namespace velmora
