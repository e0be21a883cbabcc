#pragma once
// Debug-build check that no guard over shared state is held where a coroutine may suspend.
//
// A coroutine on the multi-threaded runtime can resume on another thread, so a std::mutex
// held across co_await is undefined behaviour, and a guard held across a network wait
// stalls every other user of the state. Guards (Guarded<T>) count themselves in a
// thread-local counter; our own awaitables and the guard_checked() completion token call
// check_no_guard_held() just before they suspend. Release builds compile all of it away.

#include <cstddef>
#include <string_view>

namespace velmora::async {

#ifdef NDEBUG
inline constexpr bool guard_checks_enabled = false;
#else
inline constexpr bool guard_checks_enabled = true;
#endif

// Called with the name of the await point when a guard is held there. The default handler
// logs at error and aborts, so a test that does this fails.
using GuardViolationHandler = void (*)(std::string_view await_point, std::size_t guards_held);

// Replaces the handler; returns the previous one (tests record instead of aborting).
GuardViolationHandler set_guard_violation_handler(GuardViolationHandler handler);

namespace detail {
std::size_t& held_guard_count() noexcept;
void report_guard_violation(std::string_view await_point, std::size_t guards_held);
} // namespace detail

// Number of guards this thread holds now (always 0 in release builds).
inline std::size_t held_guards() noexcept
{
    if constexpr (guard_checks_enabled) return detail::held_guard_count();
    return 0;
}

inline void check_no_guard_held([[maybe_unused]] std::string_view await_point)
{
    if constexpr (guard_checks_enabled) {
        std::size_t held = detail::held_guard_count();
        if (held != 0) [[unlikely]]
            detail::report_guard_violation(await_point, held);
    }
}

// Marks a guard as held on this thread for its lifetime.
class HeldGuardMark {
public:
    HeldGuardMark() noexcept
    {
        if constexpr (guard_checks_enabled) ++detail::held_guard_count();
    }
    ~HeldGuardMark()
    {
        if constexpr (guard_checks_enabled) --detail::held_guard_count();
    }
    HeldGuardMark(const HeldGuardMark&) = delete;
    HeldGuardMark& operator=(const HeldGuardMark&) = delete;
};

} // namespace velmora::async
