#include "base/log_filter.hpp"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

constexpr std::string_view ascii_blanks = " \t\r\n\f\v";

std::string_view trim_ascii(std::string_view text)
{
    auto begin = text.find_first_not_of(ascii_blanks);
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(ascii_blanks);
    return text.substr(begin, end - begin + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool valid_target(std::string_view target)
{
    return !target.empty() && target.find_first_of(" \t\r\n\f\v=") == std::string_view::npos;
}

} // namespace

std::string_view log_level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace:
        return "trace";
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warn:
        return "warn";
    case LogLevel::Error:
        return "error";
    case LogLevel::Off:
        return "off";
    }
    return "off";
}

std::optional<LogLevel> parse_log_level(std::string_view text)
{
    struct Name {
        std::string_view name;
        LogLevel level;
    };
    static constexpr std::array<Name, 7> names { {
        { "trace", LogLevel::Trace },
        { "debug", LogLevel::Debug },
        { "info", LogLevel::Info },
        { "warn", LogLevel::Warn },
        { "warning", LogLevel::Warn },
        { "error", LogLevel::Error },
        { "off", LogLevel::Off },
    } };
    for (const auto& entry : names)
        if (equals_ignoring_case(text, entry.name)) return entry.level;
    return std::nullopt;
}

LogFilter::LogFilter()
    : LogFilter(*parse_log_filter(default_log_directives))
{
}

LogFilter::LogFilter(std::vector<LogDirective> directives, LogLevel default_level)
    : m_directives(std::move(directives))
    , m_default_level(default_level)
{
}

LogLevel LogFilter::threshold_for(std::string_view target) const
{
    const LogDirective* best = nullptr;
    for (const auto& directive : m_directives) {
        if (!target.starts_with(directive.target_prefix)) continue;
        if (best == nullptr || directive.target_prefix.size() >= best->target_prefix.size())
            best = &directive;
    }
    return best != nullptr ? best->level : m_default_level;
}

std::optional<LogFilter> parse_log_filter(std::string_view text)
{
    std::vector<LogDirective> directives;
    std::optional<LogLevel> default_level;
    bool any = false;
    while (true) {
        auto comma = text.find(',');
        std::string_view item = trim_ascii(text.substr(0, comma));
        if (!item.empty()) {
            any = true;
            auto equals = item.find('=');
            if (equals == std::string_view::npos) {
                auto level = parse_log_level(item);
                if (!level) return std::nullopt;
                default_level = level;
            } else {
                std::string_view target = trim_ascii(item.substr(0, equals));
                auto level = parse_log_level(trim_ascii(item.substr(equals + 1)));
                if (!valid_target(target) || !level) return std::nullopt;
                directives.push_back({ std::string(target), *level });
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (!any) return std::nullopt;
    return LogFilter(std::move(directives), default_level.value_or(LogLevel::Error));
}

LogFilter log_filter_or_default(const std::optional<std::string>& variable)
{
    if (variable) {
        if (auto filter = parse_log_filter(*variable)) return *filter;
    }
    return LogFilter();
}

} // namespace velmora
