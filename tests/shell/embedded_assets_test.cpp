#include "shell/assets/embedded_assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {
namespace {

using ::testing::HasSubstr;

std::string index_html()
{
    const auto index = find_embedded_asset("index.html");
    return index ? std::string(index->content) : std::string();
}

// Every tag of index.html that starts with `opening` ("<script", "<link"), up to its ">".
std::vector<std::string> tags(const std::string& html, std::string_view opening)
{
    std::vector<std::string> found;
    for (auto start = html.find(opening); start != std::string::npos; start = html.find(opening, start + 1)) {
        const auto end = html.find('>', start);
        if (end == std::string::npos) break;
        found.push_back(html.substr(start, end - start + 1));
    }
    return found;
}

// The value of `name="..."` in a tag, relative to the page's folder; empty when absent.
std::string attribute(const std::string& tag, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const auto start = tag.find(key);
    if (start == std::string::npos) return {};
    const auto value_start = start + key.size();
    std::string value = tag.substr(value_start, tag.find('"', value_start) - value_start);
    if (value.starts_with("./")) value.erase(0, 2);
    if (value.starts_with("/")) value.erase(0, 1);
    return value;
}

TEST(EmbeddedAssets, HoldExactlyThePageItsScriptAndItsStyleSheet)
{
    std::multiset<std::string> types;
    for (const auto& asset : embedded_assets()) {
        types.insert(std::string(asset.mime_type));
        EXPECT_FALSE(asset.content.empty()) << asset.path;
    }
    EXPECT_EQ(types, (std::multiset<std::string> { "text/css", "text/html", "text/javascript" }));
}

TEST(EmbeddedAssets, PageHeadIsTheProgramsDocument)
{
    const std::string html = index_html();
    ASSERT_FALSE(html.empty()) << "index.html is not embedded";
    // Each element of the head, as the page must carry it.
    const char* const expected[] = {
        "<html lang=\"en\">",
        "<meta charset=\"UTF-8\" />",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />",
        "<meta name=\"theme-color\" content=\"#080a12\" />",
        // The dash is U+2014 in UTF-8.
        "<meta name=\"description\" content=\"Velmora \xE2\x80\x94 one workspace across every computer.\" />",
        "<title>Velmora</title>",
        "<div id=\"root\"></div>",
    };
    for (const char* element : expected)
        EXPECT_THAT(html, HasSubstr(element));
    EXPECT_LT(html.find("<title>"), html.find("</head>"));
}

TEST(EmbeddedAssets, PageLoadsOneModuleScriptAndOneStyleSheetThatAreEmbedded)
{
    const std::string html = index_html();
    const auto scripts = tags(html, "<script");
    const auto links = tags(html, "<link");
    // One module script loaded from a file: the content security policy allows no inline script.
    ASSERT_EQ(scripts.size(), 1U);
    EXPECT_THAT(scripts[0], HasSubstr(" type=\"module\""));
    ASSERT_EQ(links.size(), 1U);
    EXPECT_THAT(links[0], HasSubstr(" rel=\"stylesheet\""));

    const auto script = find_embedded_asset(attribute(scripts[0], "src"));
    ASSERT_TRUE(script) << scripts[0];
    EXPECT_EQ(script->mime_type, "text/javascript");
    const auto sheet = find_embedded_asset(attribute(links[0], "href"));
    ASSERT_TRUE(sheet) << links[0];
    EXPECT_EQ(sheet->mime_type, "text/css");
}

TEST(EmbeddedAssets, LookupIsByExactPath)
{
    EXPECT_TRUE(find_embedded_asset("index.html"));
    EXPECT_FALSE(find_embedded_asset("/index.html"));
    EXPECT_FALSE(find_embedded_asset("Index.html"));
    EXPECT_FALSE(find_embedded_asset(""));
    EXPECT_FALSE(find_embedded_asset("assets"));
}

} // namespace
} // namespace velmora::shell
