#include "base/log.hpp"
#include "base/log_capture.hpp"

#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr auto D = LogLevel::Debug;
constexpr auto I = LogLevel::Info;
constexpr auto W = LogLevel::Warn;

TEST(LogFilter, DirectiveTable)
{
    struct Row {
        std::optional<std::string> variable;
        std::string_view target;
        LogLevel level;
        bool written;
        std::string_view reason;
    };
    const Row rows[] = {
        { std::nullopt, "velmora_lib::core", D, false, "unset: program debug dropped" },
        { std::nullopt, "velmora_lib::core", I, true, "unset: program info kept" },
        { std::nullopt, "velmora_lib", W, true, "unset: program warn kept" },
        { std::nullopt, "library::client", I, false, "unset: other target info dropped" },
        { std::nullopt, "library::client", W, true, "unset: other target warn kept" },
        { "", "velmora_lib::core", D, false, "empty text does not parse: default" },
        { "", "velmora_lib::core", I, true, "empty text does not parse: default" },
        { "garbage", "velmora_lib::core", I, true, "garbage: default directives" },
        { "garbage", "library", I, false, "garbage: default directives" },
        { "velmora=loud", "velmora_lib::core", I, true, "unknown level: default directives" },
        { "velmora=debug,=info", "velmora_lib::core", D, false, "empty target: default directives" },
        { "velmora=debug,verbose", "velmora_lib::core", D, false, "one bad directive spoils the text" },
        { "velmora=debug", "velmora_lib::network", D, true, "velmora=debug: debug kept" },
        { "velmora=debug", "library", W, false, "no bare level: other targets at error" },
        { "velmora=debug", "library", LogLevel::Error, true, "no bare level: other targets at error" },
        { "velmora=info,velmora_lib::network=debug", "velmora_lib::network", D, true,
            "longer prefix beats shorter" },
        { "velmora_lib::network=debug,velmora=info", "velmora_lib::network", D, true,
            "longer wins in any order" },
        { "velmora=info,velmora_lib::network=debug", "velmora_lib::core", D, false,
            "shorter prefix for others" },
        { "velmora=info,velmora_lib::network=debug", "velmora_lib::network::link", D, true,
            "prefix covers children" },
        { "velmora=debug,velmora_lib::relay=warn", "velmora_lib::relay", I, false,
            "longer prefix can also lower" },
        { "velmora=info,velmora=debug", "velmora_lib", D, true, "same target: last wins" },
        { "debug", "anything", D, true, "bare level applies to every target" },
        { "warn,velmora=info", "velmora_lib", I, true, "bare level and a target together" },
        { "warn,velmora=info", "library", I, false, "bare level and a target together" },
        { " velmora = DEBUG , Warning ", "velmora_lib", D, true, "white space and letter case ignored" },
        { " velmora = DEBUG , Warning ", "other", W, true, "warning is a name for warn" },
        { "velmora=debug,,", "velmora_lib", D, true, "empty directives ignored" },
        { "velmora=off", "velmora_lib", W, false, "off disables" },
        { "velmora_lib::core=trace", "velmora_lib::core", LogLevel::Trace, true, "trace" },
    };
    for (const auto& row : rows) {
        LogFilter filter = log_filter_or_default(row.variable);
        EXPECT_EQ(filter.enabled(row.target, row.level), row.written)
            << row.reason << " [" << row.variable.value_or("<unset>") << "]";
    }
}

TEST(LogFilter, ParsedDirectives)
{
    auto filter = parse_log_filter(default_log_directives).value();
    ASSERT_EQ(filter.directives().size(), 1u);
    EXPECT_EQ(filter.directives()[0], (LogDirective { "velmora", LogLevel::Info }));
    EXPECT_EQ(filter.default_level(), LogLevel::Warn);
    EXPECT_FALSE(parse_log_filter("   ").has_value());
    EXPECT_FALSE(parse_log_filter("a b=info").has_value()) << "white space inside a target";
    EXPECT_FALSE(parse_log_filter("a=b=info").has_value());
}

TEST(LogSettings, FromEnvironment)
{
    struct Row {
        FakeEnvironment environment;
        LogColour colour;
        bool core_debug;
        std::string_view reason;
    };
    const Row rows[] = {
        { {}, LogColour::On, false, "nothing set: colour, default filter" },
        { { { "NO_COLOR", "" } }, LogColour::On, false, "NO_COLOR empty keeps colour" },
        { { { "NO_COLOR", "1" } }, LogColour::Off, false, "NO_COLOR non-empty turns colour off" },
        { { { "NO_COLOR", "0" } }, LogColour::Off, false, "any non-empty value counts" },
        { { { "SPDLOG_LEVEL", "velmora=debug" } }, LogColour::On, true, "filter from SPDLOG_LEVEL" },
        { { { "SPDLOG_LEVEL", "nonsense=?" } }, LogColour::On, false, "bad SPDLOG_LEVEL: default" },
        { { { "LOG_LEVEL", "debug" } }, LogColour::On, false, "other variables are not read" },
    };
    for (const auto& row : rows) {
        LogSettings settings = log_settings_from(row.environment);
        EXPECT_EQ(settings.colour, row.colour) << row.reason;
        EXPECT_EQ(settings.filter.enabled(log_targets::core, D), row.core_debug) << row.reason;
    }
}

// "YYYY-MM-DDTHH:MM:SS.ffffffZ LEVEL target: message" with the level in five columns.
bool has_line_layout(std::string_view line)
{
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddddddZ ";
    if (line.size() < shape.size() + 6) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    std::string_view rest = line.substr(shape.size());
    bool level_ok = false;
    for (std::string_view level : { "TRACE ", "DEBUG ", " INFO ", " WARN ", "ERROR " })
        level_ok = level_ok || rest.starts_with(level);
    if (!level_ok) return false;
    rest.remove_prefix(6);
    auto colon = rest.find(": ");
    return colon != std::string_view::npos && colon > 0
        && rest.substr(0, colon).find(' ') == std::string_view::npos;
}

TEST(Logger, LineLayoutAndFiltering)
{
    CapturedLog log(LogSettings { LogFilter(), LogColour::Off });
    VELMORA_DEBUG(log_targets::core, "hidden {}", 1);
    VELMORA_INFO(log_targets::core, "group renamed to {}", "Desk");
    VELMORA_WARN(
        log_targets::lib, "could not enable autostart: {}", Error::wrap("no session", Error("denied")));
    VELMORA_INFO("other::module", "not ours {}", 2);
    log_text(LogLevel::Warn, "other::module", "their warning");

    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_TRUE(has_line_layout(line)) << line;
    EXPECT_TRUE(lines[0].ends_with(" INFO velmora_lib::core: group renamed to Desk")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" WARN velmora_lib: could not enable autostart: no session: denied"))
        << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" WARN other::module: their warning")) << lines[2];
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
}

TEST(Logger, ColourUnlessNoColor)
{
    for (auto [no_colour, expect_escape] : { std::pair { "", true }, std::pair { "1", false } }) {
        FakeEnvironment environment { { "NO_COLOR", no_colour } };
        CapturedLog log(log_settings_from(environment));
        VELMORA_WARN(log_targets::network, "link dropped");
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find("\x1b[33m WARN\x1b[0m") != std::string::npos, expect_escape)
            << "NO_COLOR=\"" << no_colour << "\": " << lines[0];
        EXPECT_EQ(lines[0].find('\x1b') != std::string::npos, expect_escape);
    }
}

struct CountsFormatting {
    int* calls;
};

} // namespace
} // namespace velmora

template <> struct fmt::formatter<velmora::CountsFormatting> : fmt::formatter<int> {
    auto format(const velmora::CountsFormatting& value, fmt::format_context& context) const
    {
        ++*value.calls;
        return fmt::formatter<int>::format(*value.calls, context);
    }
};

namespace velmora {
namespace {

TEST(Logger, DisabledLevelFormatsNothingAndCacheFollowsReplacement)
{
    int calls = 0;
    auto log_once = [&] { VELMORA_DEBUG(log_targets::relay, "value {}", CountsFormatting { &calls }); };
    {
        CapturedLog log("velmora=info");
        log_once();
        log_once();
        EXPECT_EQ(calls, 0) << "a disabled debug call must not format its arguments";
        EXPECT_TRUE(log.lines().empty());
    }
    {
        // The same call site sees the new filter.
        CapturedLog log("velmora_lib::relay=debug");
        log_once();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(log.count_containing("velmora_lib::relay: value 1"), 1u);
    }
}

TEST(Logger, SecondInstallFails)
{
    // The first install may have happened in another test of this process; either way the
    // second one must fail.
    (void)install_logger(FakeEnvironment { { "SPDLOG_LEVEL", "off" } });
    auto again = install_logger(FakeEnvironment {});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "a global logger is already installed");
}

// Standard output carries the programs' data (velmora-node's JSON lines, benchmark results in
// JSON): the installed logger writes to standard error. The child runs this test alone, so its
// install is the first.
TEST(LoggerDeathTest, TheInstalledLoggerWritesToStandardError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!install_logger(FakeEnvironment { { "NO_COLOR", "1" } })) std::exit(2);
            VELMORA_WARN(log_targets::core, "a line for standard error");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "WARN velmora_lib::core: a line for standard error");
}

} // namespace
} // namespace velmora
