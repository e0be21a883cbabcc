#pragma once
// Which log lines are written: a list of directives read from the logging library's
// standard variable (SPDLOG_LEVEL).
//
// Syntax: directives separated by ',', each either `target=level` or a bare `level`.
// Levels: trace, debug, info, warn (or warning), error, off, in any letter case. White space
// around a directive, a target or a level is ignored, and so are empty directives. A target
// matches every target whose name begins with it, as plain text ("velmora" matches
// "velmora_lib::core"); among matching directives the longest target wins, and among equal
// targets the last one given. A target that no directive matches uses the last bare level,
// or error when none was given. Text with any other directive does not parse, and neither
// does text without a single directive; the caller then uses the default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

std::string_view log_level_name(LogLevel level);
std::optional<LogLevel> parse_log_level(std::string_view text);

inline constexpr std::string_view default_log_directives = "velmora=info,warn";

struct LogDirective {
    std::string target_prefix;
    LogLevel level;
    bool operator==(const LogDirective&) const = default;
};

class LogFilter {
public:
    // The filter of `default_log_directives`.
    LogFilter();
    LogFilter(std::vector<LogDirective> directives, LogLevel default_level);

    // The lowest level written for `target`.
    LogLevel threshold_for(std::string_view target) const;
    bool enabled(std::string_view target, LogLevel level) const { return level >= threshold_for(target); }

    const std::vector<LogDirective>& directives() const { return m_directives; }
    LogLevel default_level() const { return m_default_level; }

private:
    std::vector<LogDirective> m_directives;
    LogLevel m_default_level;
};

// nullopt when `text` does not parse.
std::optional<LogFilter> parse_log_filter(std::string_view text);

// The filter for the variable's value: its own when it is set and parses, else the default.
LogFilter log_filter_or_default(const std::optional<std::string>& variable);

} // namespace velmora
