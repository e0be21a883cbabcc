// Clipboard bundles and the heartbeat bodies: golden bytes written out by hand from the
// format's rules, and the forms the readers accept and refuse.

#include "decode_rows.hpp"
#include "protocol/wire/wire_message.hpp"

#include <gtest/gtest.h>

namespace velmora::protocol {
namespace {

using testing::accept;
using testing::ascii;
using testing::check_decode_rows;
using testing::entry;
using testing::envelope;
using testing::fixstr;
using testing::refuse;
using Kind = DecodeErrorKind;
using testing::device_id;

const std::string bundle_id = "6d1e8a4c-3b2f-4e6a-9c1d-0f2e3d4c5b6a";

const std::string second_display_hex = "87" + entry("id", fixstr("display-2"))
    + entry("name", fixstr("Left display")) + entry("offsetX", "ff") + entry("offsetY", "00")
    + entry("width", "cd0a00") + entry("height", "cd05a0") + entry("primary", "c2");

std::string bundle_hex(
    const std::string& text, const std::string& html, const std::string& rtf, const std::string& png)
{
    return "87" + entry("id", "d924" + ascii(bundle_id)) + entry("origin_device_id", "b8" + ascii(device_id))
        + entry("created_at_ms", "cf000001955f8c0693") + entry("text", text) + entry("html", html)
        + entry("rtf", rtf) + entry("png", png);
}

TEST(PresenceMessagesWire, GoldenBytes)
{
    ClipboardBundle text_only { bundle_id, device_id, 1'741'064'767'123, "copied text" };
    ClipboardBundle every_content = text_only;
    every_content.html = "<b>copied</b>";
    every_content.rtf = "";
    every_content.png = std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G' };
    const model::DisplayInfo left { "display-2", "Left display", -1, 0, 2560, 1440, false };

    struct Row {
        std::string reason;
        WireMessage message;
        std::string expected;
    };
    const std::vector<Row> rows {
        { "a bundle of text only writes all seven keys", text_only,
            envelope("Clipboard", bundle_hex(fixstr("copied text"), "c0", "c0", "c0")) },
        { "an empty text is present; png bytes from 128 take uint 8", every_content,
            envelope("Clipboard",
                bundle_hex(fixstr("copied text"), fixstr("<b>copied</b>"), "a0", "94cc89504e47")) },
        { "a ping with one display and sharing not paused",
            PingMessage { 1'741'064'767'123, { left }, false },
            envelope("Ping",
                "83" + entry("sent_at_ms", "cf000001955f8c0693")
                    + entry("displays", "91" + second_display_hex) + entry("sharing_paused", "c2")) },
        { "a pong without displays and without a paused state writes an empty array and nil",
            PongMessage { 0, {}, std::nullopt },
            envelope("Pong",
                "83" + entry("sent_at_ms", "00") + entry("displays", "90") + entry("sharing_paused", "c0")) },
        { "sixteen displays take array 16",
            PongMessage { 5, std::vector<model::DisplayInfo>(16, left), true },
            envelope("Pong",
                "83" + entry("sent_at_ms", "05")
                    + entry("displays", "dc0010" + testing::repeat(second_display_hex, 16))
                    + entry("sharing_paused", "c3")) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto bytes = encode_wire_message(row.message);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(testing::hex(*bytes), row.expected);
        auto back = decode_wire_message(*bytes);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        EXPECT_EQ(*back, row.message);
    }
}

TEST(PresenceMessagesWire, ClipboardForms)
{
    const std::string head
        = entry("id", fixstr("c")) + entry("origin_device_id", fixstr("o")) + entry("created_at_ms", "07");
    const auto canonical = [&](const std::string& text = "c0", const std::string& png = "c0") {
        return envelope("Clipboard",
            "87" + head + entry("text", text) + entry("html", "c0") + entry("rtf", "c0") + entry("png", png));
    };
    const std::string length = "struct ClipboardBundle with 7 elements";
    check_decode_rows<WireMessage>({
        accept("html, rtf and png left out are none",
            envelope("Clipboard", "84" + head + entry("text", fixstr("t"))), canonical(fixstr("t"))),
        refuse("created_at_ms left out",
            envelope("Clipboard", "82" + entry("id", fixstr("c")) + entry("origin_device_id", fixstr("o"))),
            Kind::MissingField, "missing field `created_at_ms`"),
        refuse("id and created_at_ms left out: id is named",
            envelope("Clipboard", "81" + entry("origin_device_id", fixstr("o"))), Kind::MissingField,
            "missing field `id`"),
        accept("an empty text is present, not none", envelope("Clipboard", "84" + head + entry("text", "a0")),
            canonical("a0")),
        accept("an empty png is present, not none", envelope("Clipboard", "84" + head + entry("png", "90")),
            canonical("c0", "90")),
        accept("png as bin", envelope("Clipboard", "84" + head + entry("png", "c40489504e47")),
            canonical("c0", "94cc89504e47")),
        refuse("png holding 256", envelope("Clipboard", "84" + head + entry("png", "9201cd0100")),
            Kind::InvalidValue, "invalid value: integer `256`, expected u8"),
        refuse("png as a text", envelope("Clipboard", "84" + head + entry("png", fixstr("x"))),
            Kind::InvalidType, "invalid type: string \"x\", expected a sequence"),
        refuse("text twice, the first time nil",
            envelope("Clipboard", "85" + head + entry("text", "c0") + entry("text", fixstr("t"))),
            Kind::DuplicateField, "duplicate field `text`"),
        refuse("text as bin holding 0xff", envelope("Clipboard", "84" + head + entry("text", "c401ff")),
            Kind::InvalidValue, "invalid value: byte array, expected a string"),
        accept("text as bin holding UTF-8",
            envelope("Clipboard", "84" + head + entry("text", testing::b("t"))), canonical(fixstr("t"))),
        refuse("created_at_ms negative",
            envelope("Clipboard",
                "83" + entry("id", fixstr("c")) + entry("origin_device_id", fixstr("o"))
                    + entry("created_at_ms", "ff")),
            Kind::InvalidValue, "invalid value: integer `-1`, expected u64"),
        accept("a key given by position", envelope("Clipboard", "84" + head + "03" + fixstr("t")),
            canonical(fixstr("t"))),
        accept("position 7 is unknown and skipped", envelope("Clipboard", "84" + head + "07" + fixstr("t")),
            canonical()),
        accept("an array of 7 with nils",
            envelope("Clipboard", "97" + fixstr("c") + fixstr("o") + "07c0c0c0c0"), canonical()),
        refuse("an array of 6", envelope("Clipboard", "96" + fixstr("c") + fixstr("o") + "07c0c0c0"),
            Kind::InvalidLength, "invalid length 6, expected " + length),
        refuse("an array of 8", envelope("Clipboard", "98" + fixstr("c") + fixstr("o") + "07c0c0c0c0c0"),
            Kind::LengthError, "array had incorrect length, expected 7"),
        refuse("a bin fails at its id", envelope("Clipboard", "c4020102"), Kind::InvalidType,
            "invalid type: integer `1`, expected a string"),
        refuse("an empty bin", envelope("Clipboard", "c400"), Kind::InvalidLength,
            "invalid length 0, expected " + length),
        refuse("nil", envelope("Clipboard", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected struct ClipboardBundle"),
        refuse("a bare Clipboard", fixstr("Clipboard"), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
    });
}

TEST(PresenceMessagesWire, HeartbeatForms)
{
    const auto body = [](const std::string& sent, const std::string& displays, const std::string& paused) {
        return "83" + entry("sent_at_ms", sent) + entry("displays", displays)
            + entry("sharing_paused", paused);
    };
    for (std::string_view kind : { "Ping", "Pong" }) {
        SCOPED_TRACE(kind);
        const std::string length = fmt::format("struct variant WireMessage::{} with 3 elements", kind);
        const std::string plain = envelope(kind, body("05", "90", "c0"));
        check_decode_rows<WireMessage>({
            accept("only sent_at_ms: no displays, no paused state",
                envelope(kind, "81" + entry("sent_at_ms", "05")), plain),
            refuse("sent_at_ms left out", envelope(kind, "81" + entry("displays", "90")), Kind::MissingField,
                "missing field `sent_at_ms`"),
            accept("keys in reverse order",
                envelope(kind,
                    "83" + entry("sharing_paused", "c3") + entry("displays", "91" + second_display_hex)
                        + entry("sent_at_ms", "05")),
                envelope(kind, body("05", "91" + second_display_hex, "c3"))),
            accept("the array [5]", envelope(kind, "9105"), plain),
            accept("the array [5, [display]]",
                envelope(kind,
                    "9205"
                    "91" + second_display_hex),
                envelope(kind, body("05", "91" + second_display_hex, "c0"))),
            accept("the array [5, [], false]",
                envelope(kind,
                    "9305"
                    "90"
                    "c2"),
                envelope(kind, body("05", "90", "c2"))),
            refuse("the array [5, [], true, 1]",
                envelope(kind,
                    "9405"
                    "90"
                    "c3"
                    "01"),
                Kind::LengthError, "array had incorrect length, expected 3"),
            refuse("an empty array", envelope(kind, "90"), Kind::InvalidLength,
                "invalid length 0, expected " + length),
            accept("a bin of one byte is sent_at_ms", envelope(kind, "c40109"),
                envelope(kind, body("09", "90", "c0"))),
            refuse("a bin of two bytes fails at the display list", envelope(kind, "c4020900"),
                Kind::InvalidType, "invalid type: integer `0`, expected a sequence"),
            refuse("an empty bin", envelope(kind, "c400"), Kind::InvalidLength,
                "invalid length 0, expected " + length),
            refuse("sharing_paused nil and then true",
                envelope(kind,
                    "83" + entry("sent_at_ms", "05") + entry("sharing_paused", "c0")
                        + entry("sharing_paused", "c3")),
                Kind::DuplicateField, "duplicate field `sharing_paused`"),
            refuse("sharing_paused as 0", envelope(kind, body("05", "90", "00")), Kind::InvalidType,
                "invalid type: integer `0`, expected a boolean"),
            refuse("displays as nil", envelope(kind, body("05", "c0", "c0")), Kind::InvalidType,
                "invalid type: unit value, expected a sequence"),
            refuse("a display list whose element is an array of 6",
                envelope(kind, body("05", "9196a0a000000000", "c0")), Kind::InvalidLength,
                "invalid length 6, expected struct DisplayInfo with 7 elements"),
            accept("a display in array form",
                envelope(kind,
                    body("05", "9197" + fixstr("display-2") + fixstr("Left display") + "ff00cd0a00cd05a0c2",
                        "c0")),
                envelope(kind, body("05", "91" + second_display_hex, "c0"))),
            accept("sent_at_ms at 2^64 - 1", envelope(kind, body("cfffffffffffffffff", "90", "c0")),
                envelope(kind, body("cfffffffffffffffff", "90", "c0"))),
            refuse("a text body", envelope(kind, fixstr("x")), Kind::InvalidType,
                fmt::format("invalid type: string \"x\", expected struct variant WireMessage::{}", kind)),
            refuse("a bare kind", fixstr(kind), Kind::InvalidType,
                "invalid type: unit variant, expected struct variant"),
        });
    }
}

} // namespace
} // namespace velmora::protocol
