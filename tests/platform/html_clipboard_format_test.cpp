#include "platform/html_clipboard_format.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(HtmlClipboardFormat, BuiltEntriesParseBackToTheFragment)
{
    for (std::string_view fragment : { std::string_view(""), std::string_view("<b>plain</b>"),
             // Offsets count bytes, so multi-byte characters must not shift them.
             std::string_view("<p>Grüße, 日本語 😀</p>") }) {
        SCOPED_TRACE(fragment);
        const std::string entry = build_html_clipboard_format(fragment);
        auto parsed = parse_html_clipboard_format(entry);
        ASSERT_TRUE(parsed) << parsed.error().chain_text();
        EXPECT_EQ(*parsed, fragment);
    }
}

TEST(HtmlClipboardFormat, BuiltHeaderPointsAtTheDocumentAndTheMarkers)
{
    const std::string entry = build_html_clipboard_format("<i>x</i>");
    auto offset = [&](std::string_view key) {
        const auto at = entry.find(std::string(key) + ":");
        return std::stoul(entry.substr(at + key.size() + 1, 10));
    };
    EXPECT_TRUE(entry.starts_with("Version:0.9\r\n"));
    EXPECT_EQ(entry.substr(offset("StartHTML"), 6), "<html>");
    EXPECT_EQ(offset("EndHTML"), entry.size());
    EXPECT_TRUE(entry.substr(0, offset("StartFragment")).ends_with("<!--StartFragment-->"));
    EXPECT_TRUE(entry.substr(offset("EndFragment")).starts_with("<!--EndFragment-->"));
}

TEST(HtmlClipboardFormat, RefusesHeadersThatDoNotFitTheData)
{
    struct Case {
        const char* reason;
        std::string data;
    };
    const std::vector<Case> cases {
        { "end beyond the data", "StartFragment:0000000040\r\nEndFragment:0000009999\r\n<html>short</html>" },
        { "start after end",
            "StartFragment:0000000050\r\nEndFragment:0000000045\r\n<html>0123456789012345678</html>" },
        { "negative start", "StartFragment:-1\r\nEndFragment:0000000010\r\n<html></html>" },
        { "no fragment offsets", "Version:0.9\r\nStartHTML:0000000000\r\n<html></html>" },
        { "offset not a number", "StartFragment:12ab\r\nEndFragment:0000000020\r\n<html></html>" },
        { "offset too large for any number",
            "StartFragment:0\r\nEndFragment:99999999999999999999999\r\n<x>" },
        { "empty entry", "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        EXPECT_FALSE(parse_html_clipboard_format(test.data));
    }
}

} // namespace
} // namespace velmora::platform
