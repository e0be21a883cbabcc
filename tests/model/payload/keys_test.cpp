#include "model/input/keys.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::model {
namespace {

// The names in wire order, as peers number them; typed out independently of the header.
const std::vector<std::string> expected_key_names = {
    "Alt",
    "AltGr",
    "Backspace",
    "CapsLock",
    "ControlLeft",
    "ControlRight",
    "Delete",
    "DownArrow",
    "End",
    "Escape",
    "F1",
    "F10",
    "F11",
    "F12",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "Home",
    "LeftArrow",
    "MetaLeft",
    "MetaRight",
    "PageDown",
    "PageUp",
    "Return",
    "RightArrow",
    "ShiftLeft",
    "ShiftRight",
    "Space",
    "Tab",
    "UpArrow",
    "PrintScreen",
    "ScrollLock",
    "Pause",
    "NumLock",
    "BackQuote",
    "Num1",
    "Num2",
    "Num3",
    "Num4",
    "Num5",
    "Num6",
    "Num7",
    "Num8",
    "Num9",
    "Num0",
    "Minus",
    "Equal",
    "KeyQ",
    "KeyW",
    "KeyE",
    "KeyR",
    "KeyT",
    "KeyY",
    "KeyU",
    "KeyI",
    "KeyO",
    "KeyP",
    "LeftBracket",
    "RightBracket",
    "KeyA",
    "KeyS",
    "KeyD",
    "KeyF",
    "KeyG",
    "KeyH",
    "KeyJ",
    "KeyK",
    "KeyL",
    "SemiColon",
    "Quote",
    "BackSlash",
    "IntlBackslash",
    "KeyZ",
    "KeyX",
    "KeyC",
    "KeyV",
    "KeyB",
    "KeyN",
    "KeyM",
    "Comma",
    "Dot",
    "Slash",
    "Insert",
    "KpReturn",
    "KpMinus",
    "KpPlus",
    "KpMultiply",
    "KpDivide",
    "Kp0",
    "Kp1",
    "Kp2",
    "Kp3",
    "Kp4",
    "Kp5",
    "Kp6",
    "Kp7",
    "Kp8",
    "Kp9",
    "KpDelete",
    "Function",
    "Unknown",
};

TEST(KeyTable, NamesAreInWireOrder)
{
    const auto& names = EnumDefinition<KeyName>::names;
    ASSERT_EQ(names.size(), expected_key_names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], expected_key_names[i]) << "position " << i;
}

// Every enumerator sits at the position of its own name, so the enum and the table cannot drift.
TEST(KeyTable, EnumeratorsMatchTheirNames)
{
#define VELMORA_KEY(name) EXPECT_EQ(enum_name(KeyName::name), #name)
    VELMORA_KEY(Alt);
    VELMORA_KEY(AltGr);
    VELMORA_KEY(Backspace);
    VELMORA_KEY(CapsLock);
    VELMORA_KEY(ControlLeft);
    VELMORA_KEY(ControlRight);
    VELMORA_KEY(Delete);
    VELMORA_KEY(End);
    VELMORA_KEY(Escape);
    VELMORA_KEY(F1);
    VELMORA_KEY(F10);
    VELMORA_KEY(F11);
    VELMORA_KEY(F12);
    VELMORA_KEY(F2);
    VELMORA_KEY(F3);
    VELMORA_KEY(F4);
    VELMORA_KEY(F5);
    VELMORA_KEY(F7);
    VELMORA_KEY(F8);
    VELMORA_KEY(F9);
    VELMORA_KEY(Home);
    VELMORA_KEY(LeftArrow);
    VELMORA_KEY(MetaLeft);
    VELMORA_KEY(MetaRight);
    VELMORA_KEY(PageDown);
    VELMORA_KEY(Return);
    VELMORA_KEY(RightArrow);
    VELMORA_KEY(ShiftLeft);
    VELMORA_KEY(ShiftRight);
    VELMORA_KEY(Space);
    VELMORA_KEY(Tab);
    VELMORA_KEY(UpArrow);
    VELMORA_KEY(ScrollLock);
    VELMORA_KEY(Pause);
    VELMORA_KEY(NumLock);
    VELMORA_KEY(BackQuote);
    VELMORA_KEY(Num1);
    VELMORA_KEY(Num2);
    VELMORA_KEY(Num3);
    VELMORA_KEY(Num5);
    VELMORA_KEY(Num6);
    VELMORA_KEY(Num7);
    VELMORA_KEY(Num8);
    VELMORA_KEY(Num9);
    VELMORA_KEY(Num0);
    VELMORA_KEY(Minus);
    VELMORA_KEY(Equal);
    VELMORA_KEY(KeyW);
    VELMORA_KEY(KeyE);
    VELMORA_KEY(KeyR);
    VELMORA_KEY(KeyT);
    VELMORA_KEY(KeyY);
    VELMORA_KEY(KeyU);
    VELMORA_KEY(KeyI);
    VELMORA_KEY(KeyP);
    VELMORA_KEY(LeftBracket);
    VELMORA_KEY(RightBracket);
    VELMORA_KEY(KeyA);
    VELMORA_KEY(KeyS);
    VELMORA_KEY(KeyD);
    VELMORA_KEY(KeyF);
    VELMORA_KEY(KeyG);
    VELMORA_KEY(KeyH);
    VELMORA_KEY(KeyJ);
    VELMORA_KEY(KeyL);
    VELMORA_KEY(SemiColon);
    VELMORA_KEY(Quote);
    VELMORA_KEY(BackSlash);
    VELMORA_KEY(IntlBackslash);
    VELMORA_KEY(KeyX);
    VELMORA_KEY(KeyC);
    VELMORA_KEY(KeyV);
    VELMORA_KEY(KeyB);
    VELMORA_KEY(KeyN);
    VELMORA_KEY(KeyM);
    VELMORA_KEY(Dot);
    VELMORA_KEY(Slash);
    VELMORA_KEY(Insert);
    VELMORA_KEY(KpReturn);
    VELMORA_KEY(KpMinus);
    VELMORA_KEY(KpPlus);
    VELMORA_KEY(KpMultiply);
    VELMORA_KEY(KpDivide);
    VELMORA_KEY(Kp1);
    VELMORA_KEY(Kp2);
    VELMORA_KEY(Kp3);
    VELMORA_KEY(Kp4);
    VELMORA_KEY(Kp5);
    VELMORA_KEY(Kp6);
    VELMORA_KEY(Kp7);
    VELMORA_KEY(Kp8);
    VELMORA_KEY(Kp9);
    VELMORA_KEY(KpDelete);
    VELMORA_KEY(Function);
    VELMORA_KEY(Unknown);
#undef VELMORA_KEY
}

TEST(KeyTable, PositionsPeersRelyOn)
{
    struct Row {
        KeyName key;
        std::size_t position;
        const char* reason;
    };
    const Row rows[] = {
        { KeyName::Alt, 0, "first entry" },
        { KeyName::F1, 10, "function keys start" },
        { KeyName::F10, 11, "F10 directly follows F1, not F9" },
        { KeyName::F12, 13, "two-digit function keys come before F2" },
        { KeyName::F2, 14, "F2 after F12" },
        { KeyName::F9, 21, "last function key" },
        { KeyName::Num1, 40, "digit row starts at 1" },
        { KeyName::Num0, 49, "Num0 ends the digit row" },
        { KeyName::KeyQ, 52, "letters follow QWERTY rows" },
        { KeyName::KeyA, 64, "the key of the golden press" },
        { KeyName::Function, 104, "last named key" },
        { KeyName::Unknown, 105, "the code-carrying variant is last" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(static_cast<std::size_t>(row.key), row.position) << row.reason;
        EXPECT_EQ(key_variant_from_index(row.position), row.key) << row.reason;
    }
}

TEST(KeyTable, PositionLookup)
{
    EXPECT_EQ(key_variant_from_index(106), std::nullopt) << "one past the table";
    EXPECT_EQ(key_variant_from_index(UINT64_MAX), std::nullopt) << "no truncation to 8 bits";
    EXPECT_EQ(key_variant_from_index(256 + 11), std::nullopt) << "no wrap-around";
    EXPECT_EQ(key_variant_index_expecting, "variant index 0 <= i < 106");
}

TEST(KeyTable, EveryNameFindsItsPosition)
{
    for (std::size_t i = 0; i < expected_key_names.size(); ++i) {
        const auto& name = expected_key_names[i];
        EXPECT_EQ(key_variant_index(name), static_cast<KeyName>(i)) << name;
        const std::vector<std::uint8_t> bytes(name.begin(), name.end());
        EXPECT_EQ(key_variant_index_bytes(bytes), static_cast<KeyName>(i)) << name;
    }
}

TEST(KeyTable, NameLookupIsExactAndCaseSensitive)
{
    struct Row {
        std::string text;
        const char* reason;
    };
    const Row rows[] = {
        { "keya", "lower case" },
        { "KEYA", "upper case" },
        { "KeyA ", "trailing space" },
        { " KeyA", "leading space" },
        { "Key", "prefix of a name" },
        { "KeyAA", "name with extra letter" },
        { "F13", "no such function key" },
        { "", "empty text" },
        { std::string("KeyA\0", 5), "embedded NUL after a name" },
        { "unknown", "Unknown in lower case" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(key_variant_index(row.text), std::nullopt) << row.reason;
        const std::vector<std::uint8_t> bytes(row.text.begin(), row.text.end());
        EXPECT_EQ(key_variant_index_bytes(bytes), std::nullopt) << row.reason;
    }
    const std::vector<std::uint8_t> not_utf8 = { 0x4b, 0x65, 0x79, 0xff };
    EXPECT_EQ(key_variant_index_bytes(not_utf8), std::nullopt);
}

TEST(KeyValue, UnknownCarriesItsCodeAndNamedKeysDoNot)
{
    constexpr Key a = KeyName::KeyA;
    static_assert(a.code() == 0 && !a.is_unknown() && a.variant_index() == 64);
    constexpr Key max_code = Key::unknown(UINT32_MAX);
    static_assert(max_code.is_unknown() && max_code.code() == UINT32_MAX && max_code.variant_index() == 105);
    EXPECT_EQ(Key::unknown(0), Key(KeyName::Unknown));
    EXPECT_NE(Key::unknown(7), Key::unknown(8));
    EXPECT_NE(Key::unknown(64), Key(KeyName::KeyA)) << "a code is not a position";
    EXPECT_TRUE(carries_code(KeyName::Unknown));
    EXPECT_FALSE(carries_code(KeyName::Function));
}

TEST(KeyValue, LogForms)
{
    EXPECT_EQ(fmt::format("{}", Key(KeyName::KeyA)), "KeyA");
    EXPECT_EQ(fmt::format("{}", Key(KeyName::F10)), "F10");
    EXPECT_EQ(fmt::format("{}", Key::unknown(124)), "Unknown(124)");
    EXPECT_EQ(fmt::format("{}", Key::unknown(0x51580003)), "Unknown(1364721667)");
    EXPECT_EQ(fmt::format("{}", Button(ButtonName::Middle)), "Middle");
    EXPECT_EQ(fmt::format("{}", Button::unknown(2)), "Unknown(2)");
}

TEST(ButtonTable, NamesPositionsAndLookup)
{
    const auto& names = EnumDefinition<ButtonName>::names;
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "Left");
    EXPECT_EQ(names[1], "Right");
    EXPECT_EQ(names[2], "Middle");
    EXPECT_EQ(names[3], "Unknown");
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(button_variant_index(names[i]), static_cast<ButtonName>(i));
        EXPECT_EQ(button_variant_from_index(i), static_cast<ButtonName>(i));
    }
    EXPECT_EQ(button_variant_from_index(4), std::nullopt);
    EXPECT_EQ(button_variant_index("left"), std::nullopt) << "case-sensitive";
    EXPECT_EQ(button_variant_index("Lef"), std::nullopt) << "whole name";
    const std::vector<std::uint8_t> right = { 'R', 'i', 'g', 'h', 't' };
    EXPECT_EQ(button_variant_index_bytes(right), ButtonName::Right);
    EXPECT_EQ(button_variant_index_expecting, "variant index 0 <= i < 4");
}

TEST(ButtonValue, UnknownCarriesItsCode)
{
    EXPECT_EQ(Button::unknown(255).code(), 255);
    EXPECT_TRUE(Button::unknown(1).is_unknown());
    EXPECT_EQ(Button(ButtonName::Left).code(), 0);
    EXPECT_EQ(Button(), Button(ButtonName::Left));
    EXPECT_NE(Button::unknown(1), Button::unknown(2)) << "the two extra buttons stay apart";
}

} // namespace
} // namespace velmora::model
