// What the message reader accepts and refuses, as tables of hex inputs. An accepted input is
// checked through the canonical bytes of the value it decoded to, written out by hand here.

#include "decode_rows.hpp"
#include "protocol/wire/wire_message.hpp"
#include "wire_test_support.hpp"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>

namespace velmora::protocol {
namespace {

using testing::b;
using testing::envelope;
using testing::input;
using testing::key_input;
using testing::pointer;
using testing::realtime;
using testing::repeat;
using testing::s;
using testing::u;
using testing::unhex;
using testing::zero_session;
using Kind = DecodeErrorKind;
using testing::accept;
using testing::check_decode_rows;
using testing::DecodeRow;
using testing::refuse;

// ---- canonical fragments, written by hand

std::string f(double value)
{
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    std::string out = "cb";
    for (int shift = 56; shift >= 0; shift -= 8)
        out += fmt::format("{:02x}", (bits >> shift) & 0xff);
    return out;
}

std::string ping_body(
    const std::string& sent = "05", const std::string& displays = "90", const std::string& paused = "c0")
{
    return "83" + s("sent_at_ms") + sent + s("displays") + displays + s("sharing_paused") + paused;
}

std::string ping(
    const std::string& sent = "05", const std::string& displays = "90", const std::string& paused = "c0")
{
    return envelope("Ping", ping_body(sent, displays, paused));
}

std::string member_left(std::string_view group = "g", std::string_view device = "d")
{
    return envelope("MemberLeft", "82" + s("group_id") + s(group) + s("device_id") + s(device));
}

std::string identity(std::string_view platform_hex = "")
{
    return "84" + s("id") + s("i") + s("name") + s("n") + s("platform")
        + (platform_hex.empty() ? s("linux") : std::string(platform_hex)) + s("publicKey") + s("k");
}

std::string display(const std::string& offset_x = "00")
{
    return "87" + s("id") + s("d") + s("name") + s("n") + s("offsetX") + offset_x + s("offsetY") + "00"
        + s("width") + "cd0780" + s("height") + "cd0438" + s("primary") + "c3";
}

std::string group_state(const std::string& members = "90")
{
    return "85" + s("id") + s("g") + s("name") + s("n") + s("revision") + "01" + s("members") + members
        + s("layout") + "90";
}

std::string member(const std::string& paused = "c2", const std::string& last_seen = "c0")
{
    return "87" + s("id") + s("i") + s("name") + s("n") + s("platform") + s("linux") + s("publicKey") + s("k")
        + s("online") + "c3" + s("paused") + paused + s("lastSeenMs") + last_seen;
}

std::string group_sync(const std::string& package, const std::string& tcp = "50")
{
    return envelope("GroupSync",
        "84" + s("package") + package + s("sender") + identity() + s("reply_tcp_port") + tcp
            + s("reply_udp_port") + "50");
}

std::string package(const std::string& state = group_state())
{
    return "82" + s("group") + state + s("secret") + "90";
}

std::string button_input(const std::string& button)
{
    return "81" + s("Button") + "82" + s("button") + button + s("down") + "c3";
}

std::string frame_of_one_row(const std::string& jpeg, const std::string& width = "01")
{
    return envelope("VideoFrame",
        "87" + s("lease_id") + s("l") + s("target_device_id") + s("t") + s("frame_id") + "01"
            + s("captured_at_ms") + "02" + s("width") + width + s("height") + "01" + s("jpeg") + jpeg);
}

const std::string all_kinds
    = "`JoinRequest`, `JoinDecision`, `GroupSync`, `MemberLeft`, `Clipboard`, "
      "`LeaseProposal`, `LeaseGranted`, `LeaseRevoked`, `VideoStreamRequest`, "
      "`VideoPathProbe`, `VideoPathReady`, `VideoStreamStart`, `VideoFrame`, `Realtime`, "
      "`Ping`, `Pong`";

const std::string member_left_length = "struct variant WireMessage::MemberLeft with 2 elements";

TEST(WireDecodeTable, EnvelopeAndKind)
{
    check_decode_rows<WireMessage>({
        refuse(
            "empty input", "", Kind::Truncated, "IO error while reading marker: failed to fill whole buffer"),
        accept("further bytes after a message are not looked at", ping() + "c1ffd9", ping()),
        refuse("top-level map of two entries", "82" + s("Ping") + ping_body() + s("Pong") + ping_body(),
            Kind::LengthError, "array had incorrect length, expected 2"),
        refuse("empty top-level map", "80", Kind::LengthError, "array had incorrect length, expected 0"),
        refuse("map 32 whose count is cut off", "df0000", Kind::Truncated,
            "IO error while reading data: failed to fill whole buffer"),
        refuse("bare struct kind", s("Ping"), Kind::InvalidType,
            "invalid type: unit variant, expected struct variant"),
        refuse("bare newtype kind", s("Clipboard"), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("bare unknown name", s("Nope"), Kind::UnknownVariant,
            "unknown variant `Nope`, expected one of " + all_kinds),
        refuse("kind names are case-sensitive", "81" + s("ping") + ping_body(), Kind::UnknownVariant,
            "unknown variant `ping`, expected one of " + all_kinds),
        accept("kind by index", "810e" + ping_body(), ping()),
        accept(
            "kind index 15 as uint 64", "81cf000000000000000f" + ping_body(), envelope("Pong", ping_body())),
        refuse("kind index 16", "8110" + ping_body(), Kind::InvalidValue,
            "invalid value: integer `16`, expected variant index 0 <= i < 16"),
        refuse("kind as int 8", "81d00e" + ping_body(), Kind::InvalidType,
            "invalid type: integer `14`, expected variant identifier"),
        refuse("kind as true", "81c3" + ping_body(), Kind::InvalidType,
            "invalid type: boolean `true`, expected variant identifier"),
        refuse("kind as float 64", "81" + f(1.5) + ping_body(), Kind::InvalidType,
            "invalid type: floating point `1.5`, expected variant identifier"),
        refuse("kind as nil", "81c0" + ping_body(), Kind::InvalidType,
            "invalid type: unit value, expected variant identifier"),
        refuse("kind as an array", "8190" + ping_body(), Kind::InvalidType,
            "invalid type: sequence, expected variant identifier"),
        refuse("kind as ext", "81d40100" + ping_body(), Kind::InvalidType,
            "invalid type: extension value, expected variant identifier"),
        refuse("kind as the reserved marker", "81c1", Kind::WrongMarker,
            "wrong msgpack marker reserved marker 0xc1"),
        accept("kind name as bin 8", "81" + b("Pong") + ping_body(), envelope("Pong", ping_body())),
        refuse("kind name as bin naming no kind, shown with replacement characters",
            "81c40350ff69" + ping_body(), Kind::UnknownVariant,
            "unknown variant `P\xef\xbf\xbdi`, expected one of " + all_kinds),
        refuse("kind name as str that is not UTF-8", "81a250ff" + ping_body(), Kind::Utf8,
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"),
        refuse("kind name cut short", "81a450696e", Kind::Truncated,
            "IO error while reading data: unexpected end of file"),
        refuse("str 8 length cut off", "81d9", Kind::Truncated,
            "IO error while reading data: failed to fill whole buffer"),
        refuse("no body after the kind", "81" + s("Ping"), Kind::Truncated,
            "IO error while reading marker: failed to fill whole buffer"),
        refuse(
            "a bare nil", "c0", Kind::InvalidType, "invalid type: unit value, expected variant identifier"),
        refuse("a body given as bin is read as bytes and fails at a text field",
            "81" + s("MemberLeft") + "c4020102", Kind::InvalidType,
            "invalid type: integer `1`, expected a string"),
    });
}

TEST(WireDecodeTable, RecordForms)
{
    check_decode_rows<WireMessage>({
        accept("keys in reverse order",
            envelope("MemberLeft", "82" + s("device_id") + s("d") + s("group_id") + s("g")), member_left()),
        accept("array form in field order", envelope("MemberLeft", "92" + s("g") + s("d")), member_left()),
        accept("key given as bin",
            envelope("MemberLeft", "82" + s("group_id") + s("g") + b("device_id") + s("d")), member_left()),
        accept("keys given as positions",
            envelope("MemberLeft",
                "82"
                "00" + s("g")
                    + "01" + s("d")),
            member_left()),
        accept("names and positions mixed",
            envelope("MemberLeft",
                "82"
                "01" + s("d")
                    + s("group_id") + s("g")),
            member_left()),
        accept("unknown key with a nested value is skipped whole",
            envelope("MemberLeft",
                "83" + s("group_id") + s("g") + s("extra") + "82" + s("a") + "93010203" + s("b")
                    + "91"
                      "90"
                    + s("device_id") + s("d")),
            member_left()),
        accept("position equal to the field count names no field",
            envelope("MemberLeft", "83" + s("group_id") + s("g") + "02" + s("x") + s("device_id") + s("d")),
            member_left()),
        accept("position as uint 64 holding 2^32 names no field",
            envelope(
                "MemberLeft", "83cf0000000100000000c3" + s("group_id") + s("g") + s("device_id") + s("d")),
            member_left()),
        accept("unknown keys may repeat",
            envelope("MemberLeft",
                "84" + s("x") + "01" + s("x") + "02" + s("group_id") + s("g") + s("device_id") + s("d")),
            member_left()),
        accept("unknown key holding uint 64 skips its 9 bytes",
            envelope("MemberLeft",
                "83" + s("x") + "cf0102030405060708" + s("group_id") + s("g") + s("device_id") + s("d")),
            member_left()),
        accept("unknown key holding ext values",
            envelope("MemberLeft",
                "84" + s("x") + "d60100000000" + s("y") + "c7020a0102" + s("group_id") + s("g")
                    + s("device_id") + s("d")),
            member_left()),
        refuse("unknown key holding the reserved marker", envelope("MemberLeft", "81" + s("x") + "c1"),
            Kind::WrongMarker, "wrong msgpack marker reserved marker 0xc1"),
        refuse("unknown key whose uint 64 is cut off", envelope("MemberLeft", "81" + s("x") + "cf0102"),
            Kind::Truncated, "IO error while reading data: failed to fill whole buffer"),
        refuse("unknown key whose ext data is cut off", envelope("MemberLeft", "81" + s("x") + "c7050a01"),
            Kind::Truncated, "IO error while reading data: unexpected end of file"),
        refuse("a field given twice",
            envelope("MemberLeft",
                "83" + s("group_id") + s("g") + s("group_id") + s("h") + s("device_id") + s("d")),
            Kind::DuplicateField, "duplicate field `group_id`"),
        refuse("a field given by name and by position",
            envelope("MemberLeft", "82" + s("group_id") + s("g") + "00" + s("h")), Kind::DuplicateField,
            "duplicate field `group_id`"),
        refuse("a required field missing", envelope("MemberLeft", "81" + s("group_id") + s("g")),
            Kind::MissingField, "missing field `device_id`"),
        refuse("a key differing in case is skipped, then the field is missing",
            envelope("MemberLeft", "82" + s("group_id") + s("g") + s("Device_id") + s("d")),
            Kind::MissingField, "missing field `device_id`"),
        refuse("the first missing field in declaration order is named", envelope("MemberLeft", "80"),
            Kind::MissingField, "missing field `group_id`"),
        refuse("array one short", envelope("MemberLeft", "91" + s("g")), Kind::InvalidLength,
            "invalid length 1, expected " + member_left_length),
        refuse("empty array", envelope("MemberLeft", "90"), Kind::InvalidLength,
            "invalid length 0, expected " + member_left_length),
        refuse("array one too long", envelope("MemberLeft", "93" + s("g") + s("d") + s("x")),
            Kind::LengthError, "array had incorrect length, expected 2"),
        refuse("empty bin", envelope("MemberLeft", "c400"), Kind::InvalidLength,
            "invalid length 0, expected " + member_left_length),
        refuse("map with fewer entries than declared", envelope("MemberLeft", "82" + s("group_id") + s("g")),
            Kind::Truncated, "IO error while reading marker: failed to fill whole buffer"),
        refuse("key as int 8", envelope("MemberLeft", "82d000" + s("g") + s("device_id") + s("d")),
            Kind::InvalidType, "invalid type: integer `0`, expected field identifier"),
        refuse("key as negative fixint", envelope("MemberLeft", "81ff" + s("g")), Kind::InvalidType,
            "invalid type: integer `-1`, expected field identifier"),
        refuse("key as nil", envelope("MemberLeft", "81c0" + s("g")), Kind::InvalidType,
            "invalid type: unit value, expected field identifier"),
        refuse("key as float 32", envelope("MemberLeft", "81ca3fc00000" + s("g")), Kind::InvalidType,
            "invalid type: floating point `1.5`, expected field identifier"),
        refuse("key as an array", envelope("MemberLeft", "819100" + s("g")), Kind::InvalidType,
            "invalid type: sequence, expected field identifier"),
        refuse("key as a map", envelope("MemberLeft", "8180" + s("g")), Kind::InvalidType,
            "invalid type: map, expected field identifier"),
        refuse("body as text", envelope("MemberLeft", s("x")), Kind::InvalidType,
            "invalid type: string \"x\", expected struct variant WireMessage::MemberLeft"),
        refuse("body as text that is not UTF-8", envelope("MemberLeft", "a3 61 e2 82"), Kind::Utf8,
            "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"),
        refuse("body as nil", envelope("MemberLeft", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected struct variant WireMessage::MemberLeft"),
        refuse("body as int 16", envelope("MemberLeft", "d1fc18"), Kind::InvalidType,
            "invalid type: integer `-1000`, expected struct variant WireMessage::MemberLeft"),
        refuse("body as ext", envelope("MemberLeft", "d40100"), Kind::InvalidType,
            "invalid type: extension value, expected struct variant WireMessage::MemberLeft"),
        refuse("body as the reserved marker", envelope("MemberLeft", "c1"), Kind::WrongMarker,
            "wrong msgpack marker reserved marker 0xc1"),
        refuse("a float 64 body with only 5 bytes left fails as cut off, not as a type",
            envelope("MemberLeft", "cb0000000000"), Kind::Truncated,
            "IO error while reading data: failed to fill whole buffer"),
    });
}

TEST(WireDecodeTable, TextFields)
{
    check_decode_rows<WireMessage>({
        accept("text as bin holding UTF-8", envelope("MemberLeft", "92" + b("g") + s("d")), member_left()),
        accept("text as str 16",
            envelope("MemberLeft",
                "92da0001"
                "67" + s("d")),
            member_left()),
        accept("multi-byte text", envelope("MemberLeft", "92" + s("\xc3\xa9\xf0\x9f\x98\x80") + s("d")),
            member_left("\xc3\xa9\xf0\x9f\x98\x80")),
        refuse("text as bin holding 0xff", envelope("MemberLeft", "92c401ff" + s("d")), Kind::InvalidValue,
            "invalid value: byte array, expected a string"),
        refuse("text as str holding 0xff", envelope("MemberLeft", "92a1ff" + s("d")), Kind::Utf8,
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        refuse("text holding a surrogate", envelope("MemberLeft", "92a3eda080" + s("d")), Kind::Utf8,
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        refuse("text holding a cut three-byte sequence",
            envelope("MemberLeft",
                "92a3e282"
                "41" + s("d")),
            Kind::Utf8, "string found to be invalid utf8: invalid utf-8 sequence of 2 bytes from index 0"),
        refuse("text as an integer", envelope("MemberLeft", "9205" + s("d")), Kind::InvalidType,
            "invalid type: integer `5`, expected a string"),
        refuse("text as nil", envelope("MemberLeft", "92c0" + s("d")), Kind::InvalidType,
            "invalid type: unit value, expected a string"),
        refuse("text as an array", envelope("MemberLeft", "9290" + s("d")), Kind::InvalidType,
            "invalid type: sequence, expected a string"),
        refuse("text longer than the input", envelope("MemberLeft", "92a561"), Kind::Truncated,
            "IO error while reading data: unexpected end of file"),
    });
}

TEST(WireDecodeTable, NumbersAndBooleans)
{
    check_decode_rows<WireMessage>({
        accept("u64 as uint 64 holding 80", ping("cf0000000000000050"), ping("50")),
        accept("u64 as int 8 holding 5", ping("d005"), ping()),
        accept("u64 as uint 64 maximum", ping("cfffffffffffffffff"), ping("cfffffffffffffffff")),
        refuse("u64 as negative fixint", ping("ff"), Kind::InvalidValue,
            "invalid value: integer `-1`, expected u64"),
        refuse("u64 as int 64 minimum", ping("d38000000000000000"), Kind::InvalidValue,
            "invalid value: integer `-9223372036854775808`, expected u64"),
        refuse("u64 as float 64", ping(f(80.0)), Kind::InvalidType,
            "invalid type: floating point `80.0`, expected u64"),
        refuse("u64 as nil", ping("c0"), Kind::InvalidType, "invalid type: unit value, expected u64"),
        refuse("u64 as false", ping("c2"), Kind::InvalidType, "invalid type: boolean `false`, expected u64"),
        refuse("u64 as text", ping(s("5")), Kind::WrongMarker, "wrong msgpack marker fixstr"),
        refuse("u64 as an array", ping("91 05"), Kind::WrongMarker, "wrong msgpack marker fixarray"),
        refuse("u64 as bin", ping("c40105"), Kind::WrongMarker, "wrong msgpack marker bin 8"),
        refuse("u64 cut off", envelope("Ping", "81" + s("sent_at_ms") + "cf0000"), Kind::Truncated,
            "IO error while reading data: failed to fill whole buffer"),
        accept("boolean true", ping("05", "90", "c3"), ping("05", "90", "c3")),
        refuse("boolean as 1", ping("05", "90", "01"), Kind::InvalidType,
            "invalid type: integer `1`, expected a boolean"),
        refuse("boolean as 0", ping("05", "90", "00"), Kind::InvalidType,
            "invalid type: integer `0`, expected a boolean"),
        refuse(
            "boolean as text", ping("05", "90", s("true")), Kind::WrongMarker, "wrong msgpack marker fixstr"),
        accept("u16 as uint 32 holding 65535", group_sync(package(), "ce0000ffff"),
            group_sync(package(), "cdffff")),
        accept(
            "u16 as uint 64 holding 80", group_sync(package(), "cf0000000000000050"), group_sync(package())),
        refuse("u16 as uint 32 holding 65536", group_sync(package(), "ce00010000"), Kind::InvalidValue,
            "invalid value: integer `65536`, expected u16"),
        refuse("u16 holding 70000", group_sync(package(), "ce00011170"), Kind::InvalidValue,
            "invalid value: integer `70000`, expected u16"),
        refuse("u16 as negative fixint", group_sync(package(), "ff"), Kind::InvalidValue,
            "invalid value: integer `-1`, expected u16"),
        refuse("u16 as float 64 80.0", group_sync(package(), f(80.0)), Kind::InvalidType,
            "invalid type: floating point `80.0`, expected u16"),
        accept(
            "u16 as int 32 holding 200", group_sync(package(), "d2000000c8"), group_sync(package(), "ccc8")),
        accept("i32 as int 64 holding -5", ping("05", "91" + display("d3fffffffffffffffb")),
            ping("05", "91" + display("fb"))),
        refuse("i32 as uint 32 holding 2^31", ping("05", "91" + display("ce80000000")), Kind::InvalidValue,
            "invalid value: integer `2147483648`, expected i32"),
        refuse("i32 as int 64 below its range", ping("05", "91" + display("d3ffffffff7fffffff")),
            Kind::InvalidValue, "invalid value: integer `-2147483649`, expected i32"),
        refuse("u32 as uint 64 holding 2^32", frame_of_one_row("90", "cf0000000100000000"),
            Kind::InvalidValue, "invalid value: integer `4294967296`, expected u32"),
    });
}

TEST(WireDecodeTable, FloatsSequencesAndSessionIds)
{
    check_decode_rows<WireMessage>({
        accept("f64 as positive fixint 3", realtime(input(pointer("03", f(0.25)))),
            realtime(input(pointer(f(3.0), f(0.25))))),
        accept("f64 as float 32 0.5", realtime(input(pointer("ca3f000000", f(0.25)))),
            realtime(input(pointer()))),
        accept("f64 as int 8 holding -2", realtime(input(pointer("d0fe", f(0.25)))),
            realtime(input(pointer(f(-2.0), f(0.25))))),
        accept("f64 from uint 64 maximum rounds to the nearest double",
            realtime(input(pointer("cfffffffffffffffff", f(0.25)))),
            realtime(input(pointer(f(18446744073709551616.0), f(0.25))))),
        refuse("f64 as nil", realtime(input(pointer("c0", f(0.25)))), Kind::InvalidType,
            "invalid type: unit value, expected f64"),
        refuse("f64 as true", realtime(input(pointer("c3", f(0.25)))), Kind::InvalidType,
            "invalid type: boolean `true`, expected f64"),
        refuse("f64 as text", realtime(input(pointer(s("1"), f(0.25)))), Kind::WrongMarker,
            "wrong msgpack marker fixstr"),
        accept("bytes as bin", frame_of_one_row("c403ffd8ff"), frame_of_one_row("93ccffccd8ccff")),
        accept("bytes elements in wide integer forms", frame_of_one_row("94cd00ffcf00000000000000c8d005d000"),
            frame_of_one_row("94ccffccc80500")),
        refuse("byte element 256", frame_of_one_row("91cd0100"), Kind::InvalidValue,
            "invalid value: integer `256`, expected u8"),
        refuse("byte element -1", frame_of_one_row("92 01 ff"), Kind::InvalidValue,
            "invalid value: integer `-1`, expected u8"),
        refuse("byte element as text", frame_of_one_row("92 01" + s("a")), Kind::WrongMarker,
            "wrong msgpack marker fixstr"),
        refuse("byte element as nil", frame_of_one_row("91c0"), Kind::InvalidType,
            "invalid type: unit value, expected u8"),
        refuse("byte element as float", frame_of_one_row("91ca3f800000"), Kind::InvalidType,
            "invalid type: floating point `1.0`, expected u8"),
        refuse("byte element cut off", frame_of_one_row("92 05 cc"), Kind::Truncated,
            "IO error while reading data: failed to fill whole buffer"),
        refuse("byte array with fewer elements than declared", frame_of_one_row("93 05 06"), Kind::Truncated,
            "IO error while reading marker: failed to fill whole buffer"),
        refuse("bytes as nil", frame_of_one_row("c0"), Kind::InvalidType,
            "invalid type: unit value, expected a sequence"),
        refuse("bytes as text", frame_of_one_row(s("ab")), Kind::InvalidType,
            "invalid type: string \"ab\", expected a sequence"),
        refuse("bytes as a map", frame_of_one_row("80"), Kind::InvalidType,
            "invalid type: map, expected a sequence"),
        accept("session id as bin of 16", realtime(input(pointer()), "c410" + repeat("00", 16)),
            realtime(input(pointer()))),
        accept("session id as bin of 20 takes the first 16",
            realtime(input(pointer()), "c414" + repeat("01", 16) + "ffffffff"),
            realtime(input(pointer()), "dc0010" + repeat("01", 16))),
        refuse("session id as bin of 15", realtime(input(pointer()), "c40f" + repeat("00", 15)),
            Kind::InvalidLength, "invalid length 15, expected an array of length 16"),
        refuse("session id as 15 integers", realtime(input(pointer()), "9f" + repeat("00", 15)),
            Kind::InvalidLength, "invalid length 15, expected an array of length 16"),
        refuse("session id as 17 integers", realtime(input(pointer()), "dc0011" + repeat("00", 17)),
            Kind::LengthError, "array had incorrect length, expected 16"),
        refuse("session id as nil", realtime(input(pointer()), "c0"), Kind::InvalidType,
            "invalid type: unit value, expected an array of length 16"),
        accept("sequence as int 8 holding 5", realtime(input(pointer()), zero_session, "d005"),
            realtime(input(pointer()))),
        refuse("sequence as negative fixint", realtime(input(pointer()), zero_session, "ff"),
            Kind::InvalidValue, "invalid value: integer `-1`, expected u64"),
        refuse("a list declaring a million elements in a short input",
            ping("05",
                "dd000f4240"
                "c0"),
            Kind::InvalidType, "invalid type: unit value, expected struct DisplayInfo"),
        refuse("a list declaring a million elements and holding none", envelope("Ping", "9205dd000f4240"),
            Kind::Truncated, "IO error while reading marker: failed to fill whole buffer"),
        accept("a list as empty bin", ping("05", "c400"), ping()),
        refuse("a list as non-empty bin fails at its first byte", ping("05", "c40107"), Kind::InvalidType,
            "invalid type: integer `7`, expected struct DisplayInfo"),
        refuse("a list as nil", ping("05", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected a sequence"),
    });
}

TEST(WireDecodeTable, DefaultsAndOptionals)
{
    const std::string clipboard_prefix
        = s("id") + s("c") + s("origin_device_id") + s("o") + s("created_at_ms") + "07";
    const std::string clipboard_canonical = envelope("Clipboard",
        "87" + clipboard_prefix + s("text") + "c0" + s("html") + "c0" + s("rtf") + "c0" + s("png") + "c0");
    check_decode_rows<WireMessage>({
        accept("Ping as an array of one element", envelope("Ping", "9105"), ping()),
        accept(
            "Ping as a map holding only sent_at_ms", envelope("Ping", "81" + s("sent_at_ms") + "05"), ping()),
        accept("Ping as bin of one byte", envelope("Ping", "c40105"), ping()),
        refuse("Ping as bin, displays from a byte", envelope("Ping", "c4020506"), Kind::InvalidType,
            "invalid type: integer `6`, expected a sequence"),
        refuse("Ping as empty array", envelope("Ping", "90"), Kind::InvalidLength,
            "invalid length 0, expected struct variant WireMessage::Ping with 3 elements"),
        accept("optional boolean given as nil", ping("05", "90", "c0"), ping()),
        refuse("a field given twice, the first time as nil",
            envelope("Ping",
                "83" + s("sent_at_ms") + "05" + s("sharing_paused") + "c0" + s("sharing_paused") + "c3"),
            Kind::DuplicateField, "duplicate field `sharing_paused`"),
        refuse("a defaulted list given as nil", ping("05", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected a sequence"),
        accept("a bundle without its four contents", envelope("Clipboard", "83" + clipboard_prefix),
            clipboard_canonical),
        refuse("a bundle as an array of three elements", envelope("Clipboard", "93" + s("c") + s("o") + "07"),
            Kind::InvalidLength, "invalid length 3, expected struct ClipboardBundle with 7 elements"),
        accept("a bundle as an array of seven elements with nils",
            envelope("Clipboard", "97" + s("c") + s("o") + "07" + "c0c0c0c0"), clipboard_canonical),
        refuse("a member array of 5 elements fails at position 6",
            group_sync(package(group_state("91"
                                           "95"
                + s("i") + s("n") + s("linux") + s("k") + "c3"))),
            Kind::InvalidLength, "invalid length 6, expected struct GroupMember with 7 elements"),
        refuse("a member array of 6 elements fails at position 6",
            group_sync(package(group_state("91"
                                           "96"
                + s("i") + s("n") + s("linux") + s("k") + "c3c2"))),
            Kind::InvalidLength, "invalid length 6, expected struct GroupMember with 7 elements"),
        accept("a member array of 7 elements ending in nil",
            group_sync(package(group_state("91"
                                           "97"
                + s("i") + s("n") + s("linux") + s("k") + "c3c2c0"))),
            group_sync(package(group_state("91" + member())))),
        refuse("a defaulted boolean given as nil",
            group_sync(package(group_state("91"
                                           "97"
                + s("i") + s("n") + s("linux") + s("k") + "c3c0c0"))),
            Kind::InvalidType, "invalid type: unit value, expected a boolean"),
        accept("a group state array of 5 elements has no policy and no removals",
            group_sync(package("95" + s("g") + s("n")
                + "01"
                  "90"
                  "90")),
            group_sync(package())),
        accept("a group state whose policy is nil",
            group_sync(package("86" + group_state().substr(2) + s("internet") + "c0")),
            group_sync(package())),
        refuse("a group state whose removal list is nil",
            group_sync(package("86" + group_state().substr(2) + s("removed") + "c0")), Kind::InvalidType,
            "invalid type: unit value, expected a sequence"),
        refuse("a required package given as nil", group_sync("c0"), Kind::InvalidType,
            "invalid type: unit value, expected struct GroupPackage"),
        refuse("a required package given as true", group_sync("c3"), Kind::InvalidType,
            "invalid type: boolean `true`, expected struct GroupPackage"),
    });
}

TEST(WireDecodeTable, Enums)
{
    check_decode_rows<WireMessage>({
        accept("platform as positive fixint 2",
            envelope("GroupSync",
                "84" + s("package") + package() + s("sender") + identity("02") + s("reply_tcp_port") + "50"
                    + s("reply_udp_port") + "50"),
            group_sync(package())),
        accept("platform as a one-entry map to nil",
            envelope("GroupSync",
                "84" + s("package") + package() + s("sender") + identity("81" + s("linux") + "c0")
                    + s("reply_tcp_port") + "50" + s("reply_udp_port") + "50"),
            group_sync(package())),
        accept("platform as bin",
            envelope("GroupSync",
                "84" + s("package") + package() + s("sender") + identity(b("linux")) + s("reply_tcp_port")
                    + "50" + s("reply_udp_port") + "50"),
            group_sync(package())),
        refuse("platform position 4",
            envelope("GroupSync", "84" + s("package") + package() + s("sender") + identity("04")),
            Kind::InvalidValue, "invalid value: integer `4`, expected variant index 0 <= i < 4"),
        refuse("platform name in upper case",
            envelope("GroupSync", "84" + s("package") + package() + s("sender") + identity(s("Linux"))),
            Kind::UnknownVariant,
            "unknown variant `Linux`, expected one of `windows`, `macos`, `linux`, `unknown`"),
        refuse("platform as an array",
            envelope("GroupSync", "84" + s("package") + package() + s("sender") + identity("90")),
            Kind::InvalidType, "invalid type: sequence, expected variant identifier"),
        refuse("platform map to true",
            envelope("GroupSync",
                "84" + s("package") + package() + s("sender") + identity("81" + s("linux") + "c3")),
            Kind::WrongMarker, "wrong msgpack marker true"),
        refuse("platform map of two entries",
            envelope("GroupSync",
                "84" + s("package") + package() + s("sender")
                    + identity("82" + s("linux") + "c0" + s("macos") + "c0")),
            Kind::LengthError, "array had incorrect length, expected 2"),
        accept("screenshot selection bare", realtime(input(s("ScreenshotSelection"))),
            realtime(input(s("ScreenshotSelection")))),
        accept("screenshot selection as a map to nil",
            realtime(input("81" + s("ScreenshotSelection") + "c0")),
            realtime(input(s("ScreenshotSelection")))),
        refuse("screenshot selection as a map to true",
            realtime(input("81" + s("ScreenshotSelection") + "c3")), Kind::WrongMarker,
            "wrong msgpack marker true"),
        refuse("screenshot selection map with nothing after the key",
            envelope("Realtime",
                "83" + s("session_id") + zero_session + s("sequence") + "05" + s("event") + "81" + s("Input")
                    + "81" + s("ScreenshotSelection")),
            Kind::Truncated, "IO error while reading marker: failed to fill whole buffer"),
        refuse("pointer given bare", realtime(input(s("Pointer"))), Kind::InvalidType,
            "invalid type: unit variant, expected struct variant"),
        refuse("input given bare", realtime(s("Input")), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("cursor given bare", realtime(s("Cursor")), Kind::InvalidType,
            "invalid type: unit variant, expected struct variant"),
        refuse("an event name that is no variant", realtime("81" + s("Mouse") + "c0"), Kind::UnknownVariant,
            "unknown variant `Mouse`, expected `Input` or `Cursor`"),
        refuse("remote input position 5", realtime(input("8105c0")), Kind::InvalidValue,
            "invalid value: integer `5`, expected variant index 0 <= i < 5"),
        refuse("event position 2", realtime("8102c0"), Kind::InvalidValue,
            "invalid value: integer `2`, expected variant index 0 <= i < 2"),
        accept("pointer body as bin of 3 and 7", realtime(input("81" + s("Pointer") + "c4020307")),
            realtime(input(pointer(f(3.0), f(7.0))))),
        accept("bytes of a bin body after the last field are ignored",
            realtime(input("81" + s("Pointer") + "c403030709")), realtime(input(pointer(f(3.0), f(7.0))))),
        refuse("key body as bin fails at its first byte", realtime(input("81" + s("Key") + "c4020301")),
            Kind::InvalidType, "invalid type: integer `3`, expected enum Key"),
        refuse("button body as bin fails at its first byte", realtime(input("81" + s("Button") + "c40100")),
            Kind::InvalidType, "invalid type: integer `0`, expected enum Button"),
        accept("button unknown with a code", realtime(input(button_input("81" + s("Unknown") + "07"))),
            realtime(input(button_input("81" + s("Unknown") + "07")))),
        refuse("button unknown given bare", realtime(input(button_input(s("Unknown")))), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("button unknown code 256", realtime(input(button_input("81" + s("Unknown") + "cd0100"))),
            Kind::InvalidValue, "invalid value: integer `256`, expected u8"),
        refuse("button name in lower case", realtime(input(button_input(s("left")))), Kind::UnknownVariant,
            "unknown variant `left`, expected one of `Left`, `Right`, `Middle`, `Unknown`"),
        accept("button left as a map to nil", realtime(input(button_input("81" + s("Left") + "c0"))),
            realtime(input(button_input(s("Left"))))),
        accept(
            "key bare", realtime(input(key_input(s("KpDelete")))), realtime(input(key_input(s("KpDelete"))))),
        accept("key by position 64", realtime(input(key_input("40"))), realtime(input(key_input(s("KeyA"))))),
        accept("key unknown with the largest code",
            realtime(input(key_input("81" + s("Unknown") + "ceffffffff"))),
            realtime(input(key_input("81" + s("Unknown") + "ceffffffff")))),
        accept("key unknown by position 105", realtime(input(key_input("816907"))),
            realtime(input(key_input("81" + s("Unknown") + "07")))),
        refuse("key position 105 given bare", realtime(input(key_input("69"))), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        refuse("key position 106", realtime(input(key_input("6a"))), Kind::InvalidValue,
            "invalid value: integer `106`, expected variant index 0 <= i < 106"),
        refuse("key unknown code above 32 bits",
            realtime(input(key_input("81" + s("Unknown") + "cf0000000100000000"))), Kind::InvalidValue,
            "invalid value: integer `4294967296`, expected u32"),
        refuse("wheel delta of 2^63",
            realtime(
                input("81" + s("Wheel") + "82" + s("delta_x") + "cf8000000000000000" + s("delta_y") + "00")),
            Kind::InvalidValue, "invalid value: integer `9223372036854775808`, expected i64"),
        accept("wheel delta of -2^63",
            realtime(
                input("81" + s("Wheel") + "82" + s("delta_x") + "d38000000000000000" + s("delta_y") + "00")),
            realtime(
                input("81" + s("Wheel") + "82" + s("delta_x") + "d38000000000000000" + s("delta_y") + "00"))),
        refuse("identity: both id and position 0",
            envelope("GroupSync",
                "84" + s("package") + package() + s("sender") + "82" + s("id") + s("i") + "00" + s("j")),
            Kind::DuplicateField, "duplicate field `id`"),
        accept("identity: position 4 is skipped",
            envelope("GroupSync",
                "84" + s("package") + package() + s("sender")
                    + "85"
                      "00"
                    + s("i") + "01" + s("n") + "02" + s("linux") + "03" + s("k") + "04" + s("extra")
                    + s("reply_tcp_port") + "50" + s("reply_udp_port") + "50"),
            group_sync(package())),
    });
}

// A Ping whose unknown key holds `depth` nested one-element arrays around `innermost`.
std::string deep_ping(std::size_t depth, std::string_view innermost = "00")
{
    return envelope(
        "Ping", "82" + s("sent_at_ms") + "05" + s("x") + repeat("91", depth) + std::string(innermost));
}

// A peer's text is quoted in an error up to 200 bytes after escaping, then the full length: a
// str of 4 MiB of control bytes, each escaped to 5 characters, must not make a 20 MB error, nor
// 200 of them a 1 KB one.
TEST(WireDecodeTable, ErrorsQuoteTheHeadOfALongPeerText)
{
    auto with_str32 = [](std::string prefix_hex, std::size_t length, char byte) {
        std::vector<std::uint8_t> bytes = unhex(prefix_hex);
        bytes.push_back(0xdb);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(length >> shift));
        bytes.insert(bytes.end(), length, static_cast<std::uint8_t>(byte));
        return bytes;
    };
    std::string escaped_head;
    for (int i = 0; i < 40; ++i)
        escaped_head += "\\u{1}";
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* reason;
        std::vector<std::uint8_t> input;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        { "a found string", with_str32(envelope("MemberLeft", ""), 4u << 20, '\x01'), Kind::InvalidType,
            "invalid type: string \"" + escaped_head + "\"" + ellipsis
                + " (4194304 bytes), expected struct variant WireMessage::MemberLeft" },
        { "200 control bytes: the bound holds after escaping",
            with_str32(envelope("MemberLeft", ""), 200, '\x01'), Kind::InvalidType,
            "invalid type: string \"" + escaped_head + "\"" + ellipsis
                + " (200 bytes), expected struct variant WireMessage::MemberLeft" },
        { "a text of exactly 200 bytes is quoted whole", with_str32(envelope("MemberLeft", ""), 200, 'a'),
            Kind::InvalidType,
            "invalid type: string \"" + std::string(200, 'a')
                + "\", expected struct variant WireMessage::MemberLeft" },
        { "an unknown variant's name", with_str32("81", 1u << 20, 'a'), Kind::UnknownVariant,
            "unknown variant `" + std::string(200, 'a') + "`" + ellipsis
                + " (1048576 bytes), expected one of" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.reason);
        auto decoded = decode_wire_message_detailed(row.input);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, row.kind);
        EXPECT_EQ(decoded.error().message.substr(0, row.text.size()), row.text);
        EXPECT_LT(decoded.error().message.size(), 4000u);
    }
}

TEST(WireDecodeTable, NestingBudgetOnASmallStack)
{
    // The body holds one level, so 1022 arrays below it are the most the budget allows. Run on
    // a 1 MiB stack, the smallest a peer's decoding thread may have.
    testing::run_with_stack(testing::one_mebibyte, [] {
        check_decode_rows<WireMessage>({
            accept("1022 nested arrays under an unknown key", deep_ping(1022), ping()),
            refuse("1023 nested arrays under an unknown key", deep_ping(1023), Kind::DepthLimit,
                "depth limit exceeded"),
            accept("1021 nested arrays holding an ext value", deep_ping(1021, "d40100"), ping()),
            refuse("an ext value spends a level too", deep_ping(1022, "d40100"), Kind::DepthLimit,
                "depth limit exceeded"),
            accept("nested maps count like arrays",
                envelope("Ping",
                    "82" + s("sent_at_ms") + "05" + s("x")
                        + repeat("81"
                                 "00",
                            1022)
                        + "00"),
                ping()),
            refuse("one nested map too many",
                envelope("Ping",
                    "82" + s("sent_at_ms") + "05" + s("x")
                        + repeat("81"
                                 "00",
                            1023)
                        + "00"),
                Kind::DepthLimit, "depth limit exceeded"),
            refuse("a million nested arrays", deep_ping(1'000'000), Kind::DepthLimit, "depth limit exceeded"),
        });
    });
}

TEST(WireDecodeTable, ContainersRefusedWhereIdentifiersAreExpectedSpendALevel)
{
    // With the budget just spent by the records around it, a key or identifier given as a
    // container fails on depth rather than on its type; with one level more, on its type.
    struct Case {
        std::string reason;
        std::string input;
        std::uint16_t budget; // one level left where the container appears
    };
    const std::vector<Case> cases {
        { "a key given as an array", envelope("MemberLeft", "819100" + s("g")), 2 },
        { "a key given as ext", envelope("MemberLeft", "81d40100" + s("g")), 2 },
        { "a platform given as an array",
            envelope("GroupSync",
                "82" + s("sender") + "84" + s("id") + s("i") + s("name") + s("n") + s("platform") + "90"),
            3 },
    };
    for (const auto& [reason, input, budget] : cases) {
        SCOPED_TRACE(reason);
        auto tight = decode_wire_message_detailed(unhex(input), WireLimits { .nesting_budget = budget });
        ASSERT_FALSE(tight.has_value());
        EXPECT_EQ(tight.error().message, "depth limit exceeded");
        auto roomy = decode_wire_message_detailed(
            unhex(input), WireLimits { .nesting_budget = static_cast<std::uint16_t>(budget + 1) });
        ASSERT_FALSE(roomy.has_value());
        EXPECT_EQ(roomy.error().kind, Kind::InvalidType) << roomy.error().message;
    }
}

TEST(WireDecodeTable, RecordsOutsideAMessage)
{
    // The record readers are the same when used on their own, as other formats' tests do.
    check_decode_rows<model::DisplayInfo>({
        accept("display in array form",
            "97" + s("d") + s("n")
                + "00"
                  "00"
                  "cd0780"
                  "cd0438"
                  "c3",
            display()),
        refuse("display in array form, one short",
            "96" + s("d") + s("n")
                + "00"
                  "00"
                  "cd0780"
                  "cd0438",
            Kind::InvalidLength, "invalid length 6, expected struct DisplayInfo with 7 elements"),
        refuse("display as text", s("d"), Kind::InvalidType,
            "invalid type: string \"d\", expected struct DisplayInfo"),
    });
}

} // namespace
} // namespace velmora::protocol
