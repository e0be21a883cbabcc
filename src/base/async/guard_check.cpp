#include "base/async/guard_check.hpp"

#include "base/log.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::async {

namespace {

void abort_on_violation(std::string_view await_point, std::size_t guards_held)
{
    VELMORA_ERROR(log_targets::runtime, "{} guard(s) held across the await point {}; aborting", guards_held,
        await_point);
    // Also on standard error, which a redirected or filtered log cannot hide.
    std::string text
        = fmt::format("velmora: {} guard(s) held across the await point {}\n", guards_held, await_point);
    std::fputs(text.c_str(), stderr);
    std::abort();
}

std::atomic<GuardViolationHandler> violation_handler { abort_on_violation };

} // namespace

GuardViolationHandler set_guard_violation_handler(GuardViolationHandler handler)
{
    return violation_handler.exchange(handler != nullptr ? handler : abort_on_violation);
}

namespace detail {

std::size_t& held_guard_count() noexcept
{
    thread_local std::size_t count = 0;
    return count;
}

void report_guard_violation(std::string_view await_point, std::size_t guards_held)
{
    violation_handler.load()(await_point, guards_held);
}

} // namespace detail

} // namespace velmora::async
