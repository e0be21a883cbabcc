// Key text keeps a dead key pending for the window that is to receive it.

#include "evtap/win32/win32_key_text.hpp"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace velmora::evtap::win32 {
namespace {

struct Call {
    UINT code = 0;
    bool empty_state = false;
    int size = 0;
    friend bool operator==(const Call&, const Call&) = default;
};

// A layout where the quote key is dead and the letters type themselves.
class PlayedLayout {
public:
    ToUnicodeCall call()
    {
        return [this](UINT code, UINT, const BYTE* state, LPWSTR buffer, int size, HKL) {
            bool empty = true;
            for (int index = 0; index < 256; ++index)
                empty = empty && state[index] == 0;
            calls.push_back({ code, empty, size });
            if (code == dead_quote) return empty ? 1 : -1;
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
            { { PlayedLayout::dead_quote, false, 7 }, { PlayedLayout::dead_quote, true, 32 } } },
        // The next key reads its own text, then puts the dead key back.
        { 'E', "e", { { 'E', false, 7 }, { PlayedLayout::dead_quote, false, 32 } } },
        // The one after is read like a first.
        { 'A', "a", { { 'A', false, 7 } } },
        { 'B', "b", { { 'B', false, 7 } } },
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
