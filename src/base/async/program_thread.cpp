#include "base/async/program_thread.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

namespace velmora::async {

namespace {

std::atomic<OsThreadNamer> os_thread_namer { nullptr };

// A thread's name, held without a destructor: see base/thread_reuse.hpp for why a thread_local
// has none. Longer names are cut.
struct ThreadName {
    std::array<char, 64> chars {};
    std::size_t length = 0;
};

ThreadName& thread_name_storage()
{
    thread_local ThreadName name;
    return name;
}

} // namespace

void StopFlag::request_stop()
{
    std::vector<std::function<void()>> handlers;
    {
        // Taken so a waiter between its check and its sleep cannot miss the notification.
        std::lock_guard lock(m_mutex);
        if (!m_stopped.exchange(true, std::memory_order_acq_rel)) {
            for (auto& [id, handler] : m_handlers)
                handlers.push_back(handler);
        }
    }
    m_changed.notify_all();
    for (auto& handler : handlers)
        handler();
}

StopRegistration StopFlag::on_stop(std::function<void()> handler) const
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopped.load(std::memory_order_acquire)) {
            id = m_next_handler++;
            m_handlers.emplace(id, std::move(handler));
        }
    }
    if (id == 0) {
        handler();
        return {};
    }
    return StopRegistration(*this, id);
}

void StopFlag::unregister(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    m_handlers.erase(id);
}

StopRegistration& StopRegistration::operator=(StopRegistration&& other) noexcept
{
    if (this != &other) {
        if (m_flag) m_flag->unregister(m_id);
        m_flag = std::exchange(other.m_flag, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

StopRegistration::~StopRegistration()
{
    if (m_flag) m_flag->unregister(m_id);
}

bool StopFlag::wait_for(std::chrono::steady_clock::duration timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_stopped.load(std::memory_order_acquire); });
}

void set_os_thread_namer(OsThreadNamer namer)
{
    os_thread_namer.store(namer);
}

void set_current_thread_name(std::string_view name)
{
    ThreadName& stored = thread_name_storage();
    stored.length = std::min(name.size(), stored.chars.size());
    std::copy_n(name.begin(), stored.length, stored.chars.begin());
    if (auto namer = os_thread_namer.load()) namer(name);
}

std::string_view current_thread_name()
{
    const ThreadName& stored = thread_name_storage();
    return { stored.chars.data(), stored.length };
}

Result<ProgramThread> ProgramThread::start(std::string_view role, std::function<void()> body)
{
    std::string name = std::string(thread_name_prefix) + std::string(role);
    try {
        std::thread thread([name, body = std::move(body)] {
            set_current_thread_name(name);
            try {
                body();
            } catch (const std::exception& failure) {
                VELMORA_WARN(log_targets::runtime, "thread {} ended abnormally: {}", name, failure.what());
            } catch (...) {
                VELMORA_WARN(log_targets::runtime, "thread {} ended abnormally: unknown exception", name);
            }
        });
        return ProgramThread(std::move(name), std::move(thread));
    } catch (const std::system_error& failure) {
        return fail(Error::from_error_code(fmt::format("could not start thread {}", name), failure.code()));
    }
}

ProgramThread& ProgramThread::operator=(ProgramThread&& other) noexcept
{
    if (this != &other) {
        if (m_thread.joinable()) m_thread.join();
        m_name = std::move(other.m_name);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

ProgramThread::~ProgramThread()
{
    if (m_thread.joinable()) m_thread.join();
}

void ProgramThread::detach()
{
    if (m_thread.joinable()) m_thread.detach();
}

void ProgramThread::join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

} // namespace velmora::async
