#include "network/send_deadline.hpp"

#include "base/async/strand.hpp"

#include <boost/asio/bind_allocator.hpp>
#include <new>

namespace velmora::network {

namespace detail {

void* WaitMemory::take(std::size_t size, std::size_t alignment)
{
    if (size > block_size || alignment > alignof(std::max_align_t)) return nullptr;
    for (std::size_t i = 0; i < std::size(m_blocks); ++i) {
        if (!m_used[i].exchange(true, std::memory_order_acquire)) return m_blocks[i].bytes;
    }
    return nullptr;
}

bool WaitMemory::give_back(void* memory)
{
    for (std::size_t i = 0; i < std::size(m_blocks); ++i) {
        if (memory == m_blocks[i].bytes) {
            m_used[i].store(false, std::memory_order_release);
            return true;
        }
    }
    return false;
}

} // namespace detail

namespace {

// Serves a wait's operation from the deadline's blocks, or from the heap when none is free.
template <typename T> struct WaitAllocator {
    using value_type = T;

    explicit WaitAllocator(detail::WaitMemory& memory)
        : memory(&memory)
    {
    }
    template <typename U>
    WaitAllocator(const WaitAllocator<U>& other) // NOLINT(google-explicit-constructor)
        : memory(other.memory)
    {
    }

    T* allocate(std::size_t count)
    {
        if (void* block = memory->take(count * sizeof(T), alignof(T))) return static_cast<T*>(block);
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, std::size_t count)
    {
        if (!memory->give_back(pointer)) std::allocator<T>().deallocate(pointer, count);
    }

    template <typename U> bool operator==(const WaitAllocator<U>& other) const
    {
        return memory == other.memory;
    }

    detail::WaitMemory* memory;
};

} // namespace

SendDeadline::Armed::~Armed()
{
    std::lock_guard lock(m_state->mutex);
    m_state->link = nullptr;
    m_state->timer = nullptr;
}

bool SendDeadline::Armed::expired() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->expired;
}

SendDeadline::~SendDeadline()
{
    if (!m_state) return;
    // A wait that already fired may still be queued: the new generation makes it stale.
    std::lock_guard lock(m_state->mutex);
    ++m_state->generation;
    m_state->waiting_until.reset();
}

bool SendDeadline::usable_on(const async::Executor& executor)
{
    return async::is_strand(executor);
}

SendDeadline::Armed SendDeadline::arm(
    const async::Executor& executor, secure::SecureLink& link, async::TimerClock::duration limit)
{
    if (!m_state) m_state = std::make_shared<State>();
    const auto deadline = async::TimerClock::now() + limit;
    std::lock_guard lock(m_state->mutex);
    State& state = *m_state;
    if (!m_timer || m_timer->get_executor() != executor) {
        // The old timer's waits end cancelled, or stale by generation if already fired.
        ++state.generation;
        state.waiting_until.reset();
        m_timer.emplace(executor);
    }
    state.link = &link;
    state.timer = &*m_timer;
    state.send_deadline = deadline;
    state.expired = false;
    // A pending wait that ends no later serves this send; a farther one must come nearer.
    if (!state.waiting_until || *state.waiting_until > deadline) wait_until(m_state, deadline);
    return Armed(m_state);
}

// Called with the state's mutex held and its timer valid.
void SendDeadline::wait_until(const std::shared_ptr<State>& state, async::TimerClock::time_point expiry)
{
    const std::uint64_t generation = ++state->generation;
    state->waiting_until = expiry;
    state->timer->expires_at(expiry); // cancels the wait it replaces
    state->timer->async_wait(boost::asio::bind_allocator(
        WaitAllocator<void>(state->wait_memory), [state, generation](const boost::system::error_code& error) {
            if (!error) on_wait_end(state, generation);
        }));
}

void SendDeadline::on_wait_end(const std::shared_ptr<State>& state, std::uint64_t generation)
{
    std::lock_guard lock(state->mutex);
    if (state->generation != generation) return;
    state->waiting_until.reset();
    if (state->link == nullptr) return; // no send runs: the next one sets the timer again
    if (async::TimerClock::now() < state->send_deadline) {
        // Set for an earlier send; this one has time left.
        wait_until(state, state->send_deadline);
        return;
    }
    state->expired = true;
    state->link->close();
}

} // namespace velmora::network
