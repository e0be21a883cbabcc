// Key text keeps a dead key pending for the window that is to receive it.

#include "evtap/win32/win32_key_text.hpp"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace velmora::evtap::win32 {
namespace {

struct Call {
    UINT code = 0;
    int size = 0;
    friend bool operator==(const Call&, const Call&) = default;
};

// A layout where the quote key is dead and the letters type themselves. The key's own read asks
// for 7 units; the clearing and the hand-back ask for 32, and a dead key answers those with its
// accent.
class PlayedLayout {
public:
    ToUnicodeCall call()
    {
        return [this](UINT code, UINT, const BYTE*, LPWSTR buffer, int size, HKL) {
            calls.push_back({ code, size });
            if (code == dead_quote) return size == 7 ? -1 : 1;
            buffer[0] = static_cast<wchar_t>(code + ('a' - 'A'));
            return 1;
        };
    }
    static constexpr UINT dead_quote = 0xDE;
    std::vector<Call> calls;
};

TEST(Win32KeyText, ADeadKeyIsClearedAtOnceAndFedBackAfterTheNextKey)
{
    PlayedLayout layout;
    KeyText text(layout.call());
    struct Step {
        UINT code;
        std::optional<std::string> text;
        std::vector<Call> calls;
    };
    const Step steps[] = {
        { PlayedLayout::dead_quote, std::nullopt,
            { { PlayedLayout::dead_quote, 7 }, { PlayedLayout::dead_quote, 32 } } },
        // The next key reads its own text, then puts the dead key back.
        { 'E', "e", { { 'E', 7 }, { PlayedLayout::dead_quote, 32 } } },
        // The one after is read like a first.
        { 'A', "a", { { 'A', 7 } } },
        { 'B', "b", { { 'B', 7 } } },
    };
    for (const Step& step : steps) {
        layout.calls.clear();
        EXPECT_EQ(text.text_for(step.code, 0), step.text) << step.code;
        EXPECT_EQ(layout.calls, step.calls) << step.code;
    }
}

TEST(Win32KeyText, OnlyValidUtf16BecomesText)
{
    EXPECT_EQ(utf16_to_utf8(u"\u00e9"), "\xc3\xa9");
    EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
    const char16_t lone[] = { 0xD800, 0 };
    EXPECT_EQ(utf16_to_utf8(lone), std::nullopt);
}

} // namespace
} // namespace velmora::evtap::win32
