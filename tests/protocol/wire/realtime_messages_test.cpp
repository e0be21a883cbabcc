// The real-time payload: its golden written bytes, the fixed order of the key and button
// names, what its readers accept and refuse, and the receiver's guard over what they let
// through unchanged (non-finite coordinates, huge wheel deltas).

#include "decode_rows.hpp"
#include "model/input/remote_input.hpp"
#include "protocol/wire/wire_message.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmora::protocol {
namespace {

using testing::accept;
using testing::ascii;
using testing::b;
using testing::check_decode_rows;
using testing::envelope;
using testing::f64;
using testing::hex;
using testing::input;
using testing::key_input;
using testing::pointer;
using testing::realtime;
using testing::refuse;
using testing::repeat;
using testing::s;
using testing::unhex;
using testing::zero_session;
using Kind = DecodeErrorKind;
using testing::encoded_hex;

model::SessionId counting_session()
{
    model::SessionId session {};
    for (std::size_t i = 0; i < session.size(); ++i)
        session[i] = static_cast<std::uint8_t>(i);
    return session;
}

model::DatagramPayload payload_of(model::DatagramEvent event, std::uint64_t sequence = 5,
    const model::SessionId& session = counting_session())
{
    return model::DatagramPayload { session, sequence, std::move(event) };
}

// 81 a8 "Realtime" 83 aa "session_id" dc 00 10 00 .. 0f a8 "sequence" 05 a5 "event"
const std::string realtime_head = "81a8" + ascii("Realtime") + "83aa" + ascii("session_id")
    + "dc0010000102030405060708090a0b0c0d0e0f" + "a8" + ascii("sequence") + "05" + "a5" + ascii("event");

TEST(RealtimeGolden, KeyAPressIs85Bytes)
{
    const auto message = payload_of(model::RemoteInput { model::KeyInput { model::KeyName::KeyA, true } });
    const std::string expected = realtime_head + "81a5" + ascii("Input") + "81a3" + ascii("Key") + "82a3"
        + ascii("key") + "a4" + ascii("KeyA") + "a4" + ascii("down") + "c3";
    EXPECT_EQ(encoded_hex(message), expected);
    EXPECT_EQ(expected.size() / 2, 85u);
    auto decoded = decode_wire_message(unhex(expected));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_TRUE(*decoded == WireMessage { message });
}

TEST(RealtimeGolden, PointerMoveIs96BytesAndAtMost120)
{
    const model::RemoteInput pointer { model::PointerInput { 0.5, 0.25 } };
    const std::string input = "81a5" + ascii("Input") + "81a7" + ascii("Pointer") + "82a1" + ascii("x")
        + "cb3fe0000000000000" + "a1" + ascii("y") + "cb3fd0000000000000";
    EXPECT_EQ(hex(*encode_wire_value(model::DatagramEvent { pointer })), input);

    auto small = encode_wire_message(payload_of(pointer));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(hex(*small), realtime_head + input);
    EXPECT_EQ(small->size(), 96u);

    // Every session byte from 128 up takes one byte more, a sequence of 2^32 or more eight.
    model::SessionId high {};
    high.fill(0xff);
    auto large = encode_wire_message(payload_of(pointer, std::numeric_limits<std::uint64_t>::max(), high));
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->size(), 120u);
    EXPECT_NE(
        hex(*large).find("dc0010" + repeat("ccff", 16) + "a8" + ascii("sequence") + "cfffffffffffffffff"),
        std::string::npos);
}

TEST(RealtimeGolden, EventsKeysAndButtonsInTheirWrittenForms)
{
    using model::RemoteInput;
    struct Golden {
        std::string reason;
        model::DatagramEvent event;
        std::string bytes;
    };
    const std::string input = "81a5" + ascii("Input");
    const std::vector<Golden> goldens {
        { "one wheel notch toward the user", RemoteInput { model::WheelInput { 0, -1 } },
            input + "81a5" + ascii("Wheel") + "82a7" + ascii("delta_x") + "00a7" + ascii("delta_y") + "ff" },
        { "wheel deltas in their shortest signed forms",
            RemoteInput { model::WheelInput { -33, std::numeric_limits<std::int64_t>::min() } },
            input + "81a5" + ascii("Wheel") + "82a7" + ascii("delta_x") + "d0dfa7" + ascii("delta_y")
                + "d38000000000000000" },
        { "the screenshot shortcut, a bare name", RemoteInput { model::ScreenshotSelection {} },
            input + "b3" + ascii("ScreenshotSelection") },
        { "a key without a name, code 124",
            RemoteInput { model::KeyInput { model::Key::unknown(124), false } },
            input + "81a3" + ascii("Key") + "82a3" + ascii("key") + "81a7" + ascii("Unknown") + "7ca4"
                + ascii("down") + "c2" },
        { "the largest unknown key code",
            RemoteInput { model::KeyInput { model::Key::unknown(0xffffffff), true } },
            input + "81a3" + ascii("Key") + "82a3" + ascii("key") + "81a7" + ascii("Unknown") + "ceffffffffa4"
                + ascii("down") + "c3" },
        { "an extra mouse button, code 1",
            RemoteInput { model::ButtonInput { model::Button::unknown(1), true } },
            input + "81a6" + ascii("Button") + "82a6" + ascii("button") + "81a7" + ascii("Unknown") + "01a4"
                + ascii("down") + "c3" },
        { "the left button released", RemoteInput { model::ButtonInput { model::ButtonName::Left, false } },
            input + "81a6" + ascii("Button") + "82a6" + ascii("button") + "a4" + ascii("Left") + "a4"
                + ascii("down") + "c2" },
        { "a remote-view cursor", model::Cursor { "l-1", 0.5, 1.0, true },
            "81a6" + ascii("Cursor") + "84a8" + ascii("lease_id") + "a3" + ascii("l-1") + "a1" + ascii("x")
                + "cb3fe0000000000000a1" + ascii("y") + "cb3ff0000000000000a7" + ascii("visible") + "c3" },
        { "a cursor with an empty lease id, at 0", model::Cursor { "", 0.0, 0.0, false },
            "81a6" + ascii("Cursor") + "84a8" + ascii("lease_id") + "a0a1" + ascii("x")
                + "cb0000000000000000a1" + ascii("y") + "cb0000000000000000a7" + ascii("visible") + "c2" },
    };
    for (const auto& golden : goldens) {
        SCOPED_TRACE(golden.reason);
        EXPECT_EQ(hex(*encode_wire_value(golden.event)), golden.bytes);
        auto decoded = decode_wire_value<model::DatagramEvent>(unhex(golden.bytes));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_TRUE(*decoded == golden.event);
    }

    EXPECT_EQ(hex(*encode_wire_value(model::Key::unknown(124))), "81a7" + ascii("Unknown") + "7c");
    EXPECT_EQ(hex(*encode_wire_value(model::Button::unknown(1))), "81a7" + ascii("Unknown") + "01");
    EXPECT_EQ(hex(*encode_wire_value(model::Button(model::ButtonName::Right))), "a5" + ascii("Right"));
    EXPECT_EQ(hex(*encode_wire_value(model::Button(model::ButtonName::Middle))), "a6" + ascii("Middle"));
}

// The key names in their wire order, copied from the protocol's list: a reader accepts a key by
// its position, so this order must never change.
constexpr std::array<std::string_view, 106> key_wire_order {
    "Alt", "AltGr", "Backspace", "CapsLock", "ControlLeft", "ControlRight", "Delete", "DownArrow", "End",
    "Escape", //
    "F1", "F10", "F11", "F12", "F2", "F3", "F4", "F5", "F6", "F7", //
    "F8", "F9", "Home", "LeftArrow", "MetaLeft", "MetaRight", "PageDown", "PageUp", "Return", "RightArrow", //
    "ShiftLeft", "ShiftRight", "Space", "Tab", "UpArrow", "PrintScreen", "ScrollLock", "Pause", "NumLock",
    "BackQuote", //
    "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8", "Num9", "Num0", //
    "Minus", "Equal", "KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", //
    "KeyO", "KeyP", "LeftBracket", "RightBracket", "KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", //
    "KeyJ", "KeyK", "KeyL", "SemiColon", "Quote", "BackSlash", "IntlBackslash", "KeyZ", "KeyX", "KeyC", //
    "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Dot", "Slash", "Insert", "KpReturn", "KpMinus", //
    "KpPlus", "KpMultiply", "KpDivide", "Kp0", "Kp1", "Kp2", "Kp3", "Kp4", "Kp5", "Kp6", //
    "Kp7", "Kp8", "Kp9", "KpDelete", "Function", "Unknown", //
};

TEST(RealtimeKeys, PositionTableHolds)
{
    const auto& names = model::EnumDefinition<model::KeyName>::names;
    ASSERT_EQ(names.size(), key_wire_order.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], key_wire_order[i]) << "position " << i;

    struct Position {
        std::uint8_t position;
        std::string_view name;
    };
    for (const auto& [position, name] : { Position { 10, "F1" }, Position { 11, "F10" },
             Position { 14, "F2" }, Position { 21, "F9" }, Position { 40, "Num1" }, Position { 49, "Num0" },
             Position { 64, "KeyA" }, Position { 104, "Function" } }) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bare { position };
        auto key = decode_wire_value<model::Key>(bare);
        ASSERT_TRUE(key.has_value()) << key.error().message;
        EXPECT_EQ(model::enum_name(key->name()), name);
    }
    EXPECT_EQ(static_cast<std::size_t>(model::KeyName::Unknown), 105u);
}

TEST(RealtimeKeys, EveryNamedKeyByNameBytesAndPosition)
{
    // Each named key is written as its name in a fixstr, and reads back from that name, from
    // the name as bin, from its position and from a one-entry map to nil.
    for (std::size_t i = 0; i + 1 < key_wire_order.size(); ++i) {
        const std::string_view name = key_wire_order[i];
        SCOPED_TRACE(name);
        ASSERT_LT(name.size(), 32u);
        const model::Key key(static_cast<model::KeyName>(i));
        EXPECT_EQ(hex(*encode_wire_value(key)), s(name));
        for (const std::string& form : { s(name), b(name), testing::u(i), "81" + s(name) + "c0" }) {
            auto read = decode_wire_value<model::Key>(unhex(form));
            ASSERT_TRUE(read.has_value()) << form << ": " << read.error().message;
            EXPECT_EQ(*read, key) << form;
        }
    }
}

std::string all_key_names()
{
    std::string text;
    for (std::string_view name : key_wire_order)
        text += (text.empty() ? "`" : ", `") + std::string(name) + "`";
    return text;
}

TEST(RealtimeKeys, KeyAndButtonForms)
{
    check_decode_rows<model::Key>({
        accept("position 11 is F10", "0b", s("F10")),
        accept("position 14 is F2", "0e", s("F2")),
        accept("a position as uint 64", "cf0000000000000031", s("Num0")),
        refuse("bare position 105 is Unknown, which carries a code", "69", Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("bare Unknown", s("Unknown"), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        accept("{105: 7}", "816907", "81" + s("Unknown") + "07"),
        accept("{\"Unknown\": 7}", "81" + s("Unknown") + "07", "81" + s("Unknown") + "07"),
        accept("an unknown code in a wide form", "81" + s("Unknown") + "cf0000000000000007",
            "81" + s("Unknown") + "07"),
        accept("the code 2^32 - 1", "81" + s("Unknown") + "ceffffffff", "81" + s("Unknown") + "ceffffffff"),
        refuse("the code 2^32", "81" + s("Unknown") + "cf0000000100000000", Kind::InvalidValue,
            "invalid value: integer `4294967296`, expected u32"),
        refuse("a negative code", "81" + s("Unknown") + "ff", Kind::InvalidValue,
            "invalid value: integer `-1`, expected u32"),
        refuse("a code given as nil", "81" + s("Unknown") + "c0", Kind::InvalidType,
            "invalid type: unit value, expected u32"),
        refuse("a code given as a float", "81" + s("Unknown") + f64(7.0), Kind::InvalidType,
            "invalid type: floating point `7.0`, expected u32"),
        refuse("position 106", "6a", Kind::InvalidValue,
            "invalid value: integer `106`, expected variant index 0 <= i < 106"),
        refuse("position 106 in a map", "816ac0", Kind::InvalidValue,
            "invalid value: integer `106`, expected variant index 0 <= i < 106"),
        refuse("a named key in a map to a value", "81" + s("KeyA") + "00", Kind::WrongMarker,
            "wrong msgpack marker positive fixint"),
        refuse("a key name in the wrong case", s("keya"), Kind::UnknownVariant,
            "unknown variant `keya`, expected one of " + all_key_names()),
        refuse("a map of two entries", "82" + s("KeyA") + "c0" + s("KeyB") + "c0", Kind::LengthError,
            "array had incorrect length, expected 2"),
        refuse("an empty map", "80", Kind::LengthError, "array had incorrect length, expected 0"),
        refuse("a key as int 8", "d00b", Kind::InvalidType,
            "invalid type: integer `11`, expected variant identifier"),
        refuse("a key as an array", "9100", Kind::InvalidType,
            "invalid type: sequence, expected variant identifier"),
    });
    check_decode_rows<model::Button>({
        accept("{\"Unknown\": 255}", "81" + s("Unknown") + "ccff", "81" + s("Unknown") + "ccff"),
        refuse("{\"Unknown\": 256}", "81" + s("Unknown") + "cd0100", Kind::InvalidValue,
            "invalid value: integer `256`, expected u8"),
        refuse("bare 3 is Unknown, which carries a code", "03", Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("bare Unknown", s("Unknown"), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("bare 4", "04", Kind::InvalidValue,
            "invalid value: integer `4`, expected variant index 0 <= i < 4"),
        accept("{\"Left\": nil}", "81" + s("Left") + "c0", s("Left")),
        refuse("{\"Left\": 0}", "81" + s("Left") + "00", Kind::WrongMarker,
            "wrong msgpack marker positive fixint"),
        refuse("left in lower case", s("left"), Kind::UnknownVariant,
            "unknown variant `left`, expected one of `Left`, `Right`, `Middle`, `Unknown`"),
        accept("position 2", "02", s("Middle")),
        accept("the name as bin", b("Right"), s("Right")),
        refuse("a name as bin naming no button", b("Back"), Kind::UnknownVariant,
            "unknown variant `Back`, expected one of `Left`, `Right`, `Middle`, `Unknown`"),
    });
}

// ---- whole payloads: what the readers accept and refuse

std::string wheel(const std::string& delta_x, const std::string& delta_y)
{
    return "81" + s("Wheel") + "82" + s("delta_x") + delta_x + s("delta_y") + delta_y;
}

std::string cursor(
    const std::string& lease, const std::string& x, const std::string& y, const std::string& visible)
{
    return "81" + s("Cursor") + "84" + s("lease_id") + lease + s("x") + x + s("y") + y + s("visible")
        + visible;
}

const std::string screenshot = realtime(input(s("ScreenshotSelection")));

TEST(RealtimeDecode, PayloadRecord)
{
    check_decode_rows<WireMessage>({
        accept("keys given as the positions 0, 1 and 2",
            envelope("Realtime",
                "83"
                "00" + zero_session
                    + "0105"
                      "02"
                    + input(s("ScreenshotSelection"))),
            screenshot),
        accept("an extra key with any other name is skipped",
            envelope("Realtime",
                "84" + s("session_id") + zero_session + s("origin") + s("x") + s("sequence") + "05"
                    + s("event") + input(s("ScreenshotSelection"))),
            screenshot),
        accept("the integer key 3 is skipped",
            envelope("Realtime",
                "84" + s("session_id") + zero_session
                    + "03"
                      "91c3"
                    + s("sequence") + "05" + s("event") + input(s("ScreenshotSelection"))),
            screenshot),
        refuse("a payload without event",
            envelope("Realtime", "82" + s("session_id") + zero_session + s("sequence") + "05"),
            Kind::MissingField, "missing field `event`"),
        refuse("a payload without keys", envelope("Realtime", "80"), Kind::MissingField,
            "missing field `session_id`"),
        refuse("the sequence given twice",
            envelope("Realtime", "83" + s("sequence") + "05" + s("session_id") + zero_session + "0106"),
            Kind::DuplicateField, "duplicate field `sequence`"),
        accept("the array form of three elements",
            envelope("Realtime", "93" + zero_session + "05" + input(s("ScreenshotSelection"))), screenshot),
        refuse("the array form of two elements", envelope("Realtime", "92" + zero_session + "05"),
            Kind::InvalidLength, "invalid length 2, expected struct DatagramPayload with 3 elements"),
        refuse("the array form of four elements",
            envelope("Realtime", "94" + zero_session + "05" + input(s("ScreenshotSelection")) + "c0"),
            Kind::LengthError, "array had incorrect length, expected 3"),
        refuse("the payload as bin fails at the session id", envelope("Realtime", "c403000102"),
            Kind::InvalidType, "invalid type: integer `0`, expected an array of length 16"),
        refuse("the payload as an empty bin", envelope("Realtime", "c400"), Kind::InvalidLength,
            "invalid length 0, expected struct DatagramPayload with 3 elements"),
        refuse("the payload as nil", envelope("Realtime", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected struct DatagramPayload"),
        refuse("the payload given bare", s("Realtime"), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("a session id of 15 integers",
            realtime(input(s("ScreenshotSelection")), "9f" + repeat("00", 15)), Kind::InvalidLength,
            "invalid length 15, expected an array of length 16"),
        refuse("a session id of 17 integers",
            realtime(input(s("ScreenshotSelection")), "dc0011" + repeat("00", 17)), Kind::LengthError,
            "array had incorrect length, expected 16"),
        accept("a session id as bin 8 of its 16 bytes",
            realtime(input(s("ScreenshotSelection")), "c410" + repeat("81", 16)),
            realtime(input(s("ScreenshotSelection")), "dc0010" + repeat("cc81", 16))),
        refuse("a session id element of 256",
            realtime(input(s("ScreenshotSelection")), "dc0010cd0100" + repeat("00", 15)), Kind::InvalidValue,
            "invalid value: integer `256`, expected u8"),
        refuse("a session id as text", realtime(input(s("ScreenshotSelection")), s("session")),
            Kind::InvalidType, "invalid type: string \"session\", expected an array of length 16"),
        accept("a sequence as uint 64 holding 5",
            realtime(input(s("ScreenshotSelection")), zero_session, "cf0000000000000005"), screenshot),
        refuse("a negative sequence", realtime(input(s("ScreenshotSelection")), zero_session, "ff"),
            Kind::InvalidValue, "invalid value: integer `-1`, expected u64"),
    });
}

TEST(RealtimeDecode, EventsAndInputs)
{
    check_decode_rows<WireMessage>({
        accept("{\"Input\": \"ScreenshotSelection\"}", screenshot, screenshot),
        accept("{\"Input\": {\"ScreenshotSelection\": nil}}",
            realtime(input("81" + s("ScreenshotSelection") + "c0")), screenshot),
        accept("{\"Input\": {4: nil}}", realtime(input("8104c0")), screenshot),
        accept("{\"Input\": 4}", realtime(input("04")), screenshot),
        refuse("{\"Input\": {5: nil}}", realtime(input("8105c0")), Kind::InvalidValue,
            "invalid value: integer `5`, expected variant index 0 <= i < 5"),
        refuse("{\"Input\": \"Pointer\"}", realtime(input(s("Pointer"))), Kind::InvalidType,
            "invalid type: unit variant, expected struct variant"),
        refuse("{\"Input\": 3} (Key, given bare)", realtime(input("03")), Kind::InvalidType,
            "invalid type: unit variant, expected struct variant"),
        refuse("an input name that is none of the five", realtime(input("81" + s("Scroll") + "c0")),
            Kind::UnknownVariant,
            "unknown variant `Scroll`, expected one of `Pointer`, `Button`, `Wheel`, `Key`, "
            "`ScreenshotSelection`"),
        refuse("an input map of two entries",
            realtime(input("82" + s("ScreenshotSelection") + "c0" + s("Key") + "c0")), Kind::LengthError,
            "array had incorrect length, expected 2"),
        refuse("the screenshot map to a value other than nil",
            realtime(input("81" + s("ScreenshotSelection") + "90")), Kind::WrongMarker,
            "wrong msgpack marker fixarray"),
        refuse("a bare \"Input\" as the event", realtime(s("Input")), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("a bare \"Cursor\" as the event", realtime(s("Cursor")), Kind::InvalidType,
            "invalid type: unit variant, expected struct variant"),
        refuse("a bare 0 as the event", realtime("00"), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("an event map of two entries",
            realtime("82" + s("Input") + s("ScreenshotSelection") + s("Cursor") + "c0"), Kind::LengthError,
            "array had incorrect length, expected 2"),
        refuse("an event name in the wrong case", realtime("81" + s("input") + s("ScreenshotSelection")),
            Kind::UnknownVariant, "unknown variant `input`, expected `Input` or `Cursor`"),
        refuse("event position 2", realtime("8102c0"), Kind::InvalidValue,
            "invalid value: integer `2`, expected variant index 0 <= i < 2"),
        accept("the event by position 0", realtime("8100" + s("ScreenshotSelection")), screenshot),
        accept("a cursor with an empty lease id", realtime(cursor("a0", f64(0.5), f64(0.5), "c3")),
            realtime(cursor("a0", f64(0.5), f64(0.5), "c3"))),
        refuse("a cursor without keys", realtime("81" + s("Cursor") + "80"), Kind::MissingField,
            "missing field `lease_id`"),
        refuse("a cursor array of three elements", realtime("81" + s("Cursor") + "93" + s("l") + "0101"),
            Kind::InvalidLength,
            "invalid length 3, expected struct variant DatagramEvent::Cursor with 4 elements"),
        refuse("a cursor array of five elements", realtime("81" + s("Cursor") + "95" + s("l") + "0101c3c3"),
            Kind::LengthError, "array had incorrect length, expected 4"),
        refuse("a cursor as bin fails at its lease id", realtime("81" + s("Cursor") + "c4016c"),
            Kind::InvalidType, "invalid type: integer `108`, expected a string"),
        refuse("a cursor as text", realtime("81" + s("Cursor") + s("c")), Kind::InvalidType,
            "invalid type: string \"c\", expected struct variant DatagramEvent::Cursor"),
        refuse("visible given as 1", realtime(cursor(s("l"), "00", "00", "01")), Kind::InvalidType,
            "invalid type: integer `1`, expected a boolean"),
    });
}

TEST(RealtimeDecode, InputBodies)
{
    check_decode_rows<WireMessage>({
        accept("x given as the positive fixint 1", realtime(input(pointer("01", f64(0.25)))),
            realtime(input(pointer(f64(1.0), f64(0.25))))),
        accept("x given as float 32 0.5", realtime(input(pointer("ca3f000000", f64(0.25)))),
            realtime(input(pointer()))),
        refuse("x given as true", realtime(input(pointer("c3", f64(0.25)))), Kind::InvalidType,
            "invalid type: boolean `true`, expected f64"),
        accept("coordinates outside [0, 1] decode unchanged", realtime(input(pointer(f64(-0.2), f64(1.7)))),
            realtime(input(pointer(f64(-0.2), f64(1.7))))),
        accept("keys of a pointer in reverse order",
            realtime(input("81" + s("Pointer") + "82" + s("y") + f64(0.25) + s("x") + f64(0.5))),
            realtime(input(pointer()))),
        refuse("a pointer without keys", realtime(input("81" + s("Pointer") + "80")), Kind::MissingField,
            "missing field `x`"),
        accept("a pointer body as bin 8 of the bytes 01 00",
            realtime(input("81" + s("Pointer") + "c4020100")), realtime(input(pointer(f64(1.0), f64(0.0))))),
        refuse("a pointer body as bin of one byte", realtime(input("81" + s("Pointer") + "c40101")),
            Kind::InvalidLength,
            "invalid length 1, expected struct variant RemoteInput::Pointer with 2 elements"),
        refuse("a pointer array of three elements", realtime(input("81" + s("Pointer") + "93000000")),
            Kind::LengthError, "array had incorrect length, expected 2"),
        refuse("a pointer body as nil", realtime(input("81" + s("Pointer") + "c0")), Kind::InvalidType,
            "invalid type: unit value, expected struct variant RemoteInput::Pointer"),
        accept("delta_y -1", realtime(input(wheel("00", "ff"))), realtime(input(wheel("00", "ff")))),
        accept("delta_x as int 8 holding 5", realtime(input(wheel("d005", "00"))),
            realtime(input(wheel("05", "00")))),
        refuse("a delta as uint 64 holding 2^63", realtime(input(wheel("cf8000000000000000", "00"))),
            Kind::InvalidValue, "invalid value: integer `9223372036854775808`, expected i64"),
        refuse("a delta as a float", realtime(input(wheel(f64(1.0), "00"))), Kind::InvalidType,
            "invalid type: floating point `1.0`, expected i64"),
        refuse("a delta as nil", realtime(input(wheel("c0", "00"))), Kind::InvalidType,
            "invalid type: unit value, expected i64"),
        refuse("a wheel without keys", realtime(input("81" + s("Wheel") + "80")), Kind::MissingField,
            "missing field `delta_x`"),
        accept("a wheel body as bin of two bytes", realtime(input("81" + s("Wheel") + "c402ff01")),
            realtime(input(wheel("ccff", "01")))),
        refuse("a wheel array of one element", realtime(input("81" + s("Wheel") + "9101")),
            Kind::InvalidLength,
            "invalid length 1, expected struct variant RemoteInput::Wheel with 2 elements"),
        refuse("down given as 1", realtime(input(key_input(s("KeyA"), "01"))), Kind::InvalidType,
            "invalid type: integer `1`, expected a boolean"),
        refuse("a key input without keys", realtime(input("81" + s("Key") + "80")), Kind::MissingField,
            "missing field `key`"),
        accept("a key input array", realtime(input("81" + s("Key") + "92" + s("KeyA") + "c3")),
            realtime(input(key_input(s("KeyA"))))),
        refuse("a key input array of one element", realtime(input("81" + s("Key") + "91" + s("KeyA"))),
            Kind::InvalidLength,
            "invalid length 1, expected struct variant RemoteInput::Key with 2 elements"),
        refuse("a key input as bin fails on its first byte", realtime(input("81" + s("Key") + "c4024001")),
            Kind::InvalidType, "invalid type: integer `64`, expected enum Key"),
        refuse("a key input as text", realtime(input("81" + s("Key") + s("KeyA"))), Kind::InvalidType,
            "invalid type: string \"KeyA\", expected struct variant RemoteInput::Key"),
        refuse("a button input without keys", realtime(input("81" + s("Button") + "80")), Kind::MissingField,
            "missing field `button`"),
        refuse("a button input as bin fails on its first byte",
            realtime(input("81" + s("Button") + "c4020001")), Kind::InvalidType,
            "invalid type: integer `0`, expected enum Button"),
        refuse("a button input array of three elements",
            realtime(input("81" + s("Button") + "93" + s("Left") + "c3c3")), Kind::LengthError,
            "array had incorrect length, expected 2"),
        refuse("a button input as true", realtime(input("81" + s("Button") + "c3")), Kind::InvalidType,
            "invalid type: boolean `true`, expected struct variant RemoteInput::Button"),
        refuse("a button in the wrong case",
            realtime(input("81" + s("Button") + "82" + s("button") + s("LEFT") + s("down") + "c3")),
            Kind::UnknownVariant,
            "unknown variant `LEFT`, expected one of `Left`, `Right`, `Middle`, `Unknown`"),
    });
}

TEST(RealtimeDecode, EnumMapsSpendNoNestingLevel)
{
    // A pointer or key message holds two records (the payload and the input body); the
    // one-entry maps of the envelope, the event, the input and an unknown key spend nothing.
    // Entering a container needs more than one level left, so a budget of 3 is just enough.
    const std::vector<std::pair<std::string, std::string>> messages {
        { "pointer", realtime(input(pointer())) },
        { "unknown key", realtime(input(key_input("81" + s("Unknown") + "7c"))) },
        { "cursor", realtime(cursor(s("l"), f64(0.5), f64(0.5), "c3")) },
    };
    for (const auto& [reason, message] : messages) {
        SCOPED_TRACE(reason);
        const auto bytes = unhex(message);
        EXPECT_TRUE(decode_wire_message_detailed(bytes, WireLimits { .nesting_budget = 3 }).has_value());
        auto tight = decode_wire_message_detailed(bytes, WireLimits { .nesting_budget = 2 });
        ASSERT_FALSE(tight.has_value());
        EXPECT_EQ(tight.error().kind, Kind::DepthLimit);
    }
}

// ---- non-finite coordinates and huge wheel deltas: decoded as sent, stopped at receipt

const std::string nan_bits = "cb7ff8000000000000";
const std::string inf_bits = "cb7ff0000000000000";
const std::string minus_inf_bits = "cbfff0000000000000";

TEST(RealtimeDecode, NonFiniteAndExtremeValuesDecodeAsSent)
{
    check_decode_rows<WireMessage>({
        accept("x NaN", realtime(input(pointer(nan_bits, f64(0.25)))),
            realtime(input(pointer(nan_bits, f64(0.25))))),
        accept("y infinite", realtime(input(pointer(f64(0.5), inf_bits))),
            realtime(input(pointer(f64(0.5), inf_bits)))),
        accept("x minus infinity", realtime(input(pointer(minus_inf_bits, f64(0.0)))),
            realtime(input(pointer(minus_inf_bits, f64(0.0))))),
        accept("x NaN as float 32, widened", realtime(input(pointer("ca7fc00000", f64(0.0)))),
            realtime(input(pointer(nan_bits, f64(0.0))))),
        accept("y infinite as float 32, widened", realtime(input(pointer(f64(0.0), "ca7f800000"))),
            realtime(input(pointer(f64(0.0), inf_bits)))),
        accept("wheel deltas at both ends of i64",
            realtime(input(wheel("cf7fffffffffffffff", "d38000000000000000"))),
            realtime(input(wheel("cf7fffffffffffffff", "d38000000000000000")))),
        accept("a cursor at NaN and infinity", realtime(cursor(s("l"), nan_bits, minus_inf_bits, "c3")),
            realtime(cursor(s("l"), nan_bits, minus_inf_bits, "c3"))),
    });
}

model::RemoteInput decoded_input(const std::string& message_hex)
{
    auto message = decode_wire_message(unhex(message_hex));
    EXPECT_TRUE(message.has_value()) << message.error().message();
    const auto& payload = std::get<model::DatagramPayload>(*message);
    return std::get<model::RemoteInput>(payload.event);
}

TEST(RealtimeReceiveGuard, DropsNonFinitePointersClampsTheRestAndSaturatesWheels)
{
    // What the decoder lets through unchanged, the receiver's one check stops before injection.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct PointerCase {
        std::string reason;
        std::string x, y;
        std::optional<model::PointerInput> expected; // none: dropped
    };
    const std::vector<PointerCase> pointers {
        { "x NaN is dropped, since a clamp lets NaN through", nan_bits, f64(0.25), std::nullopt },
        { "y NaN as float 32 is dropped", f64(0.5), "ca7fc00000", std::nullopt },
        { "x infinite is dropped", inf_bits, f64(0.25), std::nullopt },
        { "y minus infinity is dropped", f64(0.5), minus_inf_bits, std::nullopt },
        { "outside [0, 1] is clamped", f64(-0.2), f64(1.7), model::PointerInput { 0.0, 1.0 } },
        { "inside passes unchanged", f64(0.5), f64(0.25), model::PointerInput { 0.5, 0.25 } },
        { "the largest double is clamped", "cb7fefffffffffffff", "00", model::PointerInput { 1.0, 0.0 } },
    };
    for (const auto& row : pointers) {
        SCOPED_TRACE(row.reason);
        const auto received = decoded_input(realtime(input(pointer(row.x, row.y))));
        const auto guarded = model::sanitize_remote_input(received);
        if (!row.expected) {
            EXPECT_FALSE(guarded.has_value());
            continue;
        }
        ASSERT_TRUE(guarded.has_value());
        EXPECT_EQ(std::get<model::PointerInput>(*guarded), *row.expected);
    }
    EXPECT_FALSE(model::normalized_position(model::PointerInput { nan, 0.0 }).has_value());
    EXPECT_FALSE(model::normalized_position(model::PointerInput { 0.0, -inf }).has_value());

    struct WheelCase {
        std::string reason;
        std::string delta_x, delta_y;
        model::WheelInput expected;
    };
    const std::int64_t limit = model::wheel_notch_limit;
    ASSERT_LE(limit * model::wheel_notch_step, std::int64_t { std::numeric_limits<std::int32_t>::max() });
    const std::vector<WheelCase> wheels {
        { "both ends of i64 saturate", "cf7fffffffffffffff", "d38000000000000000", { limit, -limit } },
        { "just beyond the limit saturates", testing::u(static_cast<std::uint64_t>(limit) + 1), "ff",
            { limit, -1 } },
        { "the limit itself passes", testing::u(static_cast<std::uint64_t>(limit)), "00", { limit, 0 } },
        { "one notch passes unchanged", "00", "ff", { 0, -1 } },
    };
    for (const auto& row : wheels) {
        SCOPED_TRACE(row.reason);
        const auto received = decoded_input(realtime(input(wheel(row.delta_x, row.delta_y))));
        const auto guarded = model::sanitize_remote_input(received);
        ASSERT_TRUE(guarded.has_value());
        EXPECT_EQ(std::get<model::WheelInput>(*guarded), row.expected);
    }

    const auto key = decoded_input(realtime(input(key_input(s("KeyA")))));
    EXPECT_EQ(model::sanitize_remote_input(key), key);
}

} // namespace
} // namespace velmora::protocol
