#include "relay/relay_backoff.hpp"

#include "base/backoff.hpp"
#include "relay/relay_constants.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::relay {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr nanoseconds floor_delay = milliseconds(250);
constexpr nanoseconds jitter_limit = seconds(30);
constexpr seconds stepped_limit = seconds(600);
constexpr std::int64_t short_spread_ms = 1750;
constexpr std::uint32_t exponent_limit = 10;
constexpr seconds long_session = seconds(30);

constexpr std::string_view membership_refused_text
    = "The relay did not accept this computer's group membership";
constexpr std::string_view group_full_text = "The relay group is full";
constexpr std::string_view identity_in_use_text = "Another computer is using this computer's identity";
constexpr std::string_view unsupported_version_text
    = "The Internet relay does not support this version of Velmora";

bool is_long(const RelayEndReason& reason)
{
    return reason.duration && *reason.duration >= long_session;
}

RelayBackoff short_wait(double x, std::uint32_t attempts)
{
    auto spread = static_cast<std::int64_t>(std::floor(x * static_cast<double>(short_spread_ms)));
    return RelayBackoff { milliseconds(250 + spread), attempts, std::nullopt, false, true };
}

RelayBackoff jittered(double x, std::uint32_t exponent)
{
    const nanoseconds cap = doubled_delay(floor_delay, std::min(exponent, exponent_limit), jitter_limit);
    auto delay = nanoseconds(static_cast<std::int64_t>(std::floor(x * static_cast<double>(cap.count()))));
    return RelayBackoff { std::max(delay, floor_delay), one_more_failure(exponent), std::nullopt, true,
        true };
}

RelayBackoff stepped(std::int64_t base_seconds, std::uint32_t exponent, std::string_view message)
{
    const seconds delay
        = doubled_delay(seconds(base_seconds), std::min(exponent, exponent_limit), stepped_limit);
    return RelayBackoff { delay, one_more_failure(exponent), message, true, false };
}

RelayBackoff after_close(const RelayEndReason& reason, std::uint32_t attempts, double x)
{
    bool long_run = is_long(reason);
    std::uint32_t exponent = long_run ? 0 : attempts;
    switch (reason.code) {
    case close_membership_refused:
        return stepped(30, exponent, membership_refused_text);
    case close_group_full:
        return stepped(30, exponent, group_full_text);
    case close_identity_in_use:
        return stepped(60, exponent, identity_in_use_text);
    case close_try_again:
        return short_wait(x, exponent);
    case close_normal:
    case close_going_away:
        if (long_run) return short_wait(x, 0);
        break;
    default:
        break;
    }
    return jittered(x, exponent);
}

RelayBackoff after_refusal(const RelayEndReason& reason, std::uint32_t attempts, double x)
{
    constexpr std::uint16_t not_found = 404, upgrade_required = 426, too_many = 429, unavailable = 503;
    if (reason.code == not_found || reason.code == upgrade_required)
        return stepped(30, attempts, unsupported_version_text);
    if ((reason.code == too_many || reason.code == unavailable) && reason.duration) {
        nanoseconds delay = std::clamp(*reason.duration, nanoseconds(0), nanoseconds(stepped_limit));
        return RelayBackoff { delay, one_more_failure(attempts), std::nullopt, true, false };
    }
    return jittered(x, attempts);
}

} // namespace

std::chrono::nanoseconds retry_after_duration(std::uint64_t value)
{
    auto limit = static_cast<std::uint64_t>(stepped_limit.count());
    return seconds(static_cast<std::int64_t>(std::min(value, limit)));
}

double backoff_fraction(std::uint64_t random_bits)
{
    return static_cast<double>(random_bits >> 11) * 0x1.0p-53;
}

RelayBackoff relay_backoff(const RelayEndReason& reason, std::uint32_t attempts, double x)
{
    if (!(x >= 0.0 && x < 1.0)) x = 0.0;
    switch (reason.kind) {
    case RelayEndKind::Closed:
        return after_close(reason, attempts, x);
    case RelayEndKind::Transport:
        if (is_long(reason)) return short_wait(x, 0);
        return jittered(x, attempts);
    case RelayEndKind::Refused:
        return after_refusal(reason, attempts, x);
    case RelayEndKind::Silent:
        return RelayBackoff { nanoseconds(0), is_long(reason) ? 0 : attempts, std::nullopt, false, true };
    case RelayEndKind::NetworkChanged:
        return RelayBackoff { nanoseconds(0), 0, std::nullopt, false, true };
    }
    return jittered(x, attempts);
}

} // namespace velmora::relay
