// Names other computers send, as they are shown: names already clean come back unchanged, the
// rest cleaned, trimmed and cut exactly as the character-by-character rules say.

#include "core/name_rules.hpp"

#include <gtest/gtest.h>
#include <string>

namespace velmora::core {
namespace {

struct ShownCase {
    std::string sent;
    std::string shown;
};

TEST(ShownName, CleanNamesAreKeptAndOthersCleanedTrimmedAndCut)
{
    const std::string forty_eight(48, 'x');
    const std::string cjk_48 = [] {
        std::string text;
        for (int i = 0; i < 48; ++i)
            text += "会";
        return text;
    }();
    const ShownCase cases[] = {
        { "Desk 7", "Desk 7" },
        { "Büro-Laptop 1", "Büro-Laptop 1" },
        { "ÉCRAN \"5\"", "ÉCRAN \"5\"" },
        { forty_eight, forty_eight },
        { cjk_48, cjk_48 },
        { forty_eight + "y", forty_eight },
        { cjk_48 + "会", cjk_48 },
        { "  padded  ", "padded" },
        { "\xE3\x80\x80wide blank\xE3\x80\x80", "wide blank" },
        { "tab\there", "tab here" },
        { "bell\x07", "bell" },
        { "c1\xC2\x85mid", "c1 mid" },
        { "bad \xFF byte", "bad \xEF\xBF\xBD byte" },
        { "cut \xE4\xBC", "cut \xEF\xBF\xBD" },
        { "", "" },
        { " \t ", "" },
    };
    for (const ShownCase& entry : cases)
        EXPECT_EQ(shown_name(entry.sent), entry.shown) << entry.sent;
    EXPECT_EQ(shown_name_or_short_id("\x01\x02", "0123456789abcdef"), "01234567");
}

} // namespace
} // namespace velmora::core
