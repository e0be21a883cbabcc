#include "base/log.hpp"

#include "base/log_capture.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

namespace velmora {

namespace {

spdlog::level::level_enum to_spdlog(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace:
        return spdlog::level::trace;
    case LogLevel::Debug:
        return spdlog::level::debug;
    case LogLevel::Info:
        return spdlog::level::info;
    case LogLevel::Warn:
        return spdlog::level::warn;
    case LogLevel::Error:
        return spdlog::level::err;
    case LogLevel::Off:
        return spdlog::level::off;
    }
    return spdlog::level::off;
}

// The level as five upper-case columns, right-aligned, so messages line up.
class LevelColumn final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override
    {
        std::string_view text = level_text(message.level);
        out.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelColumn>(); }

    static std::string_view level_text(spdlog::level::level_enum level)
    {
        switch (level) {
        case spdlog::level::trace:
            return "TRACE";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return " INFO";
        case spdlog::level::warn:
            return " WARN";
        case spdlog::level::err:
            return "ERROR";
        default:
            return "  OFF";
        }
    }
};

std::string_view level_colour(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return "\x1b[35m";
    case spdlog::level::debug:
        return "\x1b[34m";
    case spdlog::level::info:
        return "\x1b[32m";
    case spdlog::level::warn:
        return "\x1b[33m";
    case spdlog::level::err:
        return "\x1b[31m";
    default:
        return "";
    }
}

constexpr std::string_view colour_reset = "\x1b[0m";

// Formats a line with the shared layout, colours the level and hands the line to the output.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    LineSink(LogColour colour, LogOutput output)
        : m_colour(colour)
        , m_output(std::move(output))
    {
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
        formatter->add_flag<LevelColumn>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
        set_formatter_(std::move(formatter));
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        std::string_view line(formatted.data(), formatted.size());
        if (m_colour == LogColour::Off || message.color_range_end <= message.color_range_start) {
            m_output(line);
            return;
        }
        std::string coloured;
        coloured.reserve(line.size() + 16);
        coloured.append(line.substr(0, message.color_range_start));
        coloured.append(level_colour(message.level));
        coloured.append(
            line.substr(message.color_range_start, message.color_range_end - message.color_range_start));
        coloured.append(colour_reset);
        coloured.append(line.substr(message.color_range_end));
        m_output(coloured);
    }
    void flush_() override { }

private:
    LogColour m_colour;
    LogOutput m_output;
};

struct LoggerState {
    LogFilter filter;
    std::shared_ptr<spdlog::sinks::sink> sink;
};

std::mutex state_mutex;
std::shared_ptr<const LoggerState> current_state; // guarded by state_mutex
bool installed = false; // guarded by state_mutex

// Standard output is a program's data (JSON lines, benchmark results); logs never mix into it.
void write_to_stderr(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::shared_ptr<const LoggerState> make_state(LogSettings settings, LogOutput output)
{
    auto sink = std::make_shared<LineSink>(settings.colour, std::move(output));
    return std::make_shared<const LoggerState>(LoggerState { std::move(settings.filter), std::move(sink) });
}

// Until a logger is installed, lines go to standard error with the environment's settings.
const std::shared_ptr<const LoggerState>& state_locked()
{
    if (!current_state) current_state = make_state(log_settings_from(process_environment()), write_to_stderr);
    return current_state;
}

std::shared_ptr<const LoggerState> state()
{
    std::lock_guard lock(state_mutex);
    return state_locked();
}

void set_state_locked(std::shared_ptr<const LoggerState> next)
{
    current_state = std::move(next);
    // Generations live in 24 bits and 0 marks a site that never looked.
    std::uint32_t generation = (detail::log_filter_generation.load(std::memory_order_relaxed) + 1) & 0xffffff;
    if (generation == 0) generation = 1;
    detail::log_filter_generation.store(generation, std::memory_order_relaxed);
}

void write_line(
    const LoggerState& logger, LogLevel level, std::string_view target, std::string_view text) noexcept
{
    try {
        spdlog::details::log_msg message(target, to_spdlog(level), text);
        logger.sink->log(message);
    } catch (...) {
        // A failing sink must not take the caller down; there is nowhere left to report it.
    }
}

} // namespace

LogSettings log_settings_from(const Environment& environment)
{
    LogSettings settings { log_filter_or_default(environment.get("SPDLOG_LEVEL")) };
    auto no_colour = environment.get("NO_COLOR");
    settings.colour = no_colour && !no_colour->empty() ? LogColour::Off : LogColour::On;
    return settings;
}

Result<void> install_logger(const Environment& environment)
{
    std::lock_guard lock(state_mutex);
    if (installed) return fail("a global logger is already installed");
    installed = true;
    set_state_locked(make_state(log_settings_from(environment), write_to_stderr));
    return {};
}

void replace_logger(LogSettings settings, LogOutput output)
{
    auto next = make_state(std::move(settings), std::move(output));
    std::lock_guard lock(state_mutex);
    set_state_locked(std::move(next));
}

void log_text(LogLevel level, std::string_view target, std::string_view text)
{
    auto logger = state();
    if (logger->filter.enabled(target, level)) write_line(*logger, level, target, text);
}

std::uint32_t LogSite::refresh() const
{
    std::lock_guard lock(state_mutex);
    const auto& logger = state_locked();
    std::uint32_t generation = detail::log_filter_generation.load(std::memory_order_relaxed);
    std::uint32_t cached
        = (generation << 8) | static_cast<std::uint32_t>(logger->filter.threshold_for(m_target));
    m_cached.store(cached, std::memory_order_relaxed);
    return cached;
}

namespace detail {

void write_log(
    LogLevel level, std::string_view target, fmt::string_view pattern, fmt::format_args args) noexcept
{
    try {
        fmt::memory_buffer text;
        fmt::vformat_to(std::back_inserter(text), pattern, args);
        write_line(*state(), level, target, std::string_view(text.data(), text.size()));
    } catch (...) {
        // Formatting a value threw (a user formatter, or memory): log the pattern instead.
        try {
            write_line(*state(), level, target, std::string_view(pattern.data(), pattern.size()));
        } catch (...) {
        }
    }
}

} // namespace detail

CapturedLog::CapturedLog(std::string_view directives, LogColour colour)
    : CapturedLog(LogSettings { parse_log_filter(directives).value_or(LogFilter()), colour })
{
}

CapturedLog::CapturedLog(LogSettings settings)
    : m_lines(std::make_shared<Lines>())
{
    auto next = make_state(std::move(settings), [lines = m_lines](std::string_view line) {
        if (line.ends_with('\n')) line.remove_suffix(1);
        std::lock_guard lock(lines->mutex);
        lines->lines.emplace_back(line);
    });
    std::lock_guard lock(state_mutex);
    m_previous = current_state;
    set_state_locked(std::move(next));
}

CapturedLog::~CapturedLog()
{
    std::lock_guard lock(state_mutex);
    set_state_locked(std::static_pointer_cast<const LoggerState>(m_previous));
}

std::vector<std::string> CapturedLog::lines() const
{
    std::lock_guard lock(m_lines->mutex);
    return m_lines->lines;
}

bool CapturedLog::contains(std::string_view text) const
{
    return count_containing(text) > 0;
}

std::size_t CapturedLog::count_containing(std::string_view text) const
{
    std::lock_guard lock(m_lines->mutex);
    std::size_t count = 0;
    for (const auto& line : m_lines->lines)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

} // namespace velmora
