#include "evtap/x11/x11_event_wake.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora::evtap::x11 {

std::shared_ptr<EventWake> EventWake::make()
{
    const int descriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptor < 0) return nullptr;
    return std::make_shared<EventWake>(descriptor);
}

EventWake::~EventWake()
{
    ::close(m_descriptor);
}

void EventWake::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_descriptor, &one, sizeof one);
}

void EventWake::drain()
{
    // Non-blocking: when nobody woke it the read just fails.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(m_descriptor, &count, sizeof count);
}

void wait_readable(std::initializer_list<int> descriptors, std::optional<std::chrono::milliseconds> limit)
{
    std::array<pollfd, 4> polls {};
    nfds_t count = 0;
    for (int descriptor : descriptors) {
        if (descriptor >= 0 && count < polls.size()) polls[count++] = { descriptor, POLLIN, 0 };
    }
    const int timeout = limit
        ? static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit->count(), 0, 60'000))
        : -1;
    while (::poll(polls.data(), count, timeout) < 0 && errno == EINTR) { }
}

} // namespace velmora::evtap::x11
