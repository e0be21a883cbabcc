#pragma once
// The program's one logger: lines on standard error with a UTC time stamp, level, target
// and message, for example
//
//   2024-06-11T10:00:00.123456Z  INFO velmora_lib::core: group renamed
//
// Targets are module paths under velmora_lib (see log_targets below). The program's own
// events use debug, info and warn.
//
//   VELMORA_DEBUG(log_targets::network, "link to {} ended: {}", peer_id, error);
//
// A call whose level is disabled for its target costs two relaxed atomic loads and formats
// nothing: each call site keeps the target's level cached, refreshed only when a logger is
// installed or replaced. Never format a secret.

#include "base/environment.hpp"
#include "base/error.hpp"
#include "base/log_filter.hpp"

#include <atomic>
#include <cstdint>
#include <fmt/format.h>
#include <functional>
#include <string_view>
#include <utility>

namespace velmora {

namespace log_targets {
inline constexpr std::string_view lib = "velmora_lib";
inline constexpr std::string_view model = "velmora_lib::model";
inline constexpr std::string_view core = "velmora_lib::core";
inline constexpr std::string_view core_lan = "velmora_lib::core::lan";
inline constexpr std::string_view network = "velmora_lib::network";
inline constexpr std::string_view protocol = "velmora_lib::protocol";
inline constexpr std::string_view discovery = "velmora_lib::discovery";
inline constexpr std::string_view input = "velmora_lib::input";
inline constexpr std::string_view clipboard = "velmora_lib::clipboard";
inline constexpr std::string_view video = "velmora_lib::video";
inline constexpr std::string_view relay = "velmora_lib::relay";
inline constexpr std::string_view permissions = "velmora_lib::permissions";
inline constexpr std::string_view runtime = "velmora_lib::runtime";
} // namespace log_targets

enum class LogColour { On, Off };

struct LogSettings {
    LogFilter filter;
    LogColour colour = LogColour::On;
};

// The filter from SPDLOG_LEVEL (the default directives when unset or unparsable) and colour
// unless NO_COLOR is set to a non-empty value.
LogSettings log_settings_from(const Environment& environment);

// Receives each finished line, end of line included.
using LogOutput = std::function<void(std::string_view line)>;

// Installs the global logger on standard error. Fails when one was installed before:
// start-up treats that as fatal.
Result<void> install_logger(const Environment& environment = process_environment());

// Puts a logger in place of the current one, installed or not (tests, tools).
void replace_logger(LogSettings settings, LogOutput output);

// Writes one line when `level` is enabled for `target` (no cache: for targets chosen at run
// time; call sites with a fixed target use the macros).
void log_text(LogLevel level, std::string_view target, std::string_view text);

namespace detail {

// Bumped whenever the filter changes; call sites compare it with the one they cached.
inline std::atomic<std::uint32_t> log_filter_generation { 1 };

} // namespace detail

// One call site's target and its cached threshold.
class LogSite {
public:
    constexpr explicit LogSite(std::string_view target)
        : m_target(target)
    {
    }

    bool enabled(LogLevel level) const
    {
        std::uint32_t cached = m_cached.load(std::memory_order_relaxed);
        if ((cached >> 8) != detail::log_filter_generation.load(std::memory_order_relaxed)) [[unlikely]]
            cached = refresh();
        return static_cast<std::uint32_t>(level) >= (cached & 0xff);
    }
    std::string_view target() const { return m_target; }

private:
    std::uint32_t refresh() const;

    std::string_view m_target;
    // Generation in the upper 24 bits, threshold in the low 8; generation 0 never matches.
    mutable std::atomic<std::uint32_t> m_cached { 0 };
};

namespace detail {

void write_log(
    LogLevel level, std::string_view target, fmt::string_view pattern, fmt::format_args args) noexcept;

template <typename... Args>
void log_formatted(
    LogLevel level, const LogSite& site, fmt::format_string<Args...> pattern, Args&&... args) noexcept
{
    write_log(level, site.target(), pattern, fmt::make_format_args(args...));
}

} // namespace detail

} // namespace velmora

// `target` must be a constant expression (a literal or a log_targets constant).
#define VELMORA_LOG(level, target, ...)                                                                      \
    do {                                                                                                     \
        static constinit ::velmora::LogSite velmora_log_site_ { target };                                    \
        if (velmora_log_site_.enabled(level)) [[unlikely]]                                                   \
            ::velmora::detail::log_formatted(level, velmora_log_site_, __VA_ARGS__);                         \
    } while (false)

#define VELMORA_TRACE(target, ...) VELMORA_LOG(::velmora::LogLevel::Trace, target, __VA_ARGS__)
#define VELMORA_DEBUG(target, ...) VELMORA_LOG(::velmora::LogLevel::Debug, target, __VA_ARGS__)
#define VELMORA_INFO(target, ...) VELMORA_LOG(::velmora::LogLevel::Info, target, __VA_ARGS__)
#define VELMORA_WARN(target, ...) VELMORA_LOG(::velmora::LogLevel::Warn, target, __VA_ARGS__)
#define VELMORA_ERROR(target, ...) VELMORA_LOG(::velmora::LogLevel::Error, target, __VA_ARGS__)
