// The group messages: join requests (with the request record and its date-times), join
// decisions, group synchronisation and a member leaving. Golden bytes are written out by hand
// from the format's rules (headers as hex, names as ASCII).

#include "decode_rows.hpp"
#include "protocol/wire/wire_message.hpp"
#include "protocol/wire/wire_message_json.hpp"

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

const std::string request_id = "8c0e5a3d-2b7f-4c1e-9a6d-3f2e1d0c9b8a";

model::DeviceIdentity sample_identity()
{
    return { device_id, "Desk", model::Platform::Linux, "k" };
}

const std::string identity_hex = "84" + entry("id", "b8" + ascii(device_id)) + entry("name", fixstr("Desk"))
    + entry("platform", fixstr("linux")) + entry("publicKey", fixstr("k"));

model::JoinRequest sample_request()
{
    model::JoinRequest request;
    request.id = request_id;
    request.fromDevice = sample_identity();
    request.requestedGroupId = "group-1";
    request.requestedGroupName = "Silver Relay";
    request.receivedAt = { 1'741'064'767, 123'000'000 }; // 2025-03-04T05:06:07.123Z
    request.expiresAt = { 1'741'064'827, 123'456'789 }; // 60 s later, to the nanosecond
    return request;
}

std::string request_hex(const std::string& group_id = fixstr("group-1"),
    const std::string& group_name = fixstr("Silver Relay"),
    const std::string& received = fixstr("2025-03-04T05:06:07.123Z"))
{
    return "86" + entry("id", "d924" + ascii(request_id)) + entry("fromDevice", identity_hex)
        + entry("requestedGroupId", group_id) + entry("requestedGroupName", group_name)
        + entry("receivedAt", received) + entry("expiresAt", fixstr("2025-03-04T05:07:07.123456789Z"));
}

// The smallest group: no members, no layout, no policy, no removals.
const std::string group_hex = "85" + entry("id", fixstr("g")) + entry("name", fixstr("n"))
    + entry("revision", "01") + entry("members", "90") + entry("layout", "90");

std::vector<std::uint8_t> secret_bytes()
{
    std::vector<std::uint8_t> secret;
    for (int i = 0; i < 32; ++i)
        secret.push_back(static_cast<std::uint8_t>(i * 8)); // 0, 8, ... 248: both integer forms
    return secret;
}

std::string secret_hex()
{
    std::string out = "dc0020";
    for (std::uint8_t byte : secret_bytes())
        out += byte < 128 ? fmt::format("{:02x}", byte) : fmt::format("cc{:02x}", byte);
    return out;
}

GroupPackage sample_package()
{
    return { model::GroupState { "g", "n", 1 }, secret_bytes() };
}

const std::string package_hex = "82" + entry("group", group_hex) + entry("secret", secret_hex());

TEST(GroupMessagesWire, GoldenBytes)
{
    // The example message: group id g1, device id d1.
    const std::string member_left
        = "81 aa 4d 65 6d 62 65 72 4c 65 66 74 82 a8 67 72 6f 75 70 5f 69 64 a2 67 31 a9 64 65 76 "
          "69 63 65 5f 69 64 a2 64 31";
    auto left = encode_wire_message(MemberLeftMessage { "g1", "d1" });
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->size(), 38u);
    EXPECT_EQ(testing::hex(*left), testing::hex(testing::unhex(member_left)));
    auto left_back = decode_wire_message(*left);
    ASSERT_TRUE(left_back.has_value());
    EXPECT_EQ(*left_back, WireMessage(MemberLeftMessage { "g1", "d1" }));

    JoinRequestMessage join { sample_request(), 8080, 200 };
    JoinRequestMessage join_new_group = join;
    join_new_group.request.requestedGroupId.reset();
    join_new_group.request.requestedGroupName.reset();
    join_new_group.request.receivedAt = { 1'741'064'767, 0 };
    JoinDecisionMessage approved { request_id, true, std::nullopt, sample_package(), sample_identity(), 80,
        65535 };
    JoinDecisionMessage refused { request_id, false, "Connection denied", std::nullopt, sample_identity(), 0,
        200 };
    GroupSyncMessage sync { sample_package(), sample_identity(), 8080, 80 };

    struct Row {
        std::string reason;
        WireMessage message;
        std::string expected;
    };
    const std::vector<Row> rows {
        { "a join request: a 36-character id takes str 8, times keep 3 and 9 fraction digits", join,
            envelope("JoinRequest",
                "83" + entry("request", request_hex()) + entry("reply_tcp_port", "cd1f90")
                    + entry("reply_udp_port", "ccc8")) },
        { "a request to form a group writes both group keys as nil; a whole second has no fraction",
            join_new_group,
            envelope("JoinRequest",
                "83" + entry("request", request_hex("c0", "c0", fixstr("2025-03-04T05:06:07Z")))
                    + entry("reply_tcp_port", "cd1f90") + entry("reply_udp_port", "ccc8")) },
        { "an approval: reason nil, the package with a 5-entry group and a 32-byte secret", approved,
            envelope("JoinDecision",
                "87" + entry("request_id", "d924" + ascii(request_id)) + entry("approved", "c3")
                    + entry("reason", "c0") + entry("package", package_hex) + entry("sender", identity_hex)
                    + entry("reply_tcp_port", "50") + entry("reply_udp_port", "cdffff")) },
        { "a refusal: the reason, package nil", refused,
            envelope("JoinDecision",
                "87" + entry("request_id", "d924" + ascii(request_id)) + entry("approved", "c2")
                    + entry("reason", fixstr("Connection denied")) + entry("package", "c0")
                    + entry("sender", identity_hex) + entry("reply_tcp_port", "00")
                    + entry("reply_udp_port", "ccc8")) },
        { "a group sync", sync,
            envelope("GroupSync",
                "84" + entry("package", package_hex) + entry("sender", identity_hex)
                    + entry("reply_tcp_port", "cd1f90") + entry("reply_udp_port", "50")) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto bytes = encode_wire_message(row.message);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(testing::hex(*bytes), row.expected);
        auto back = decode_wire_message(*bytes);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        EXPECT_EQ(*back, row.message) << "keeps every field, the times to the nanosecond";
    }
    EXPECT_TRUE(package_hex.find(entry("secret", "dc0020")) != std::string::npos);
}

TEST(GroupMessagesWire, BodyForms)
{
    const std::string ports = entry("reply_tcp_port", "50") + entry("reply_udp_port", "50");
    const std::string join = envelope("JoinRequest", "83" + entry("request", request_hex()) + ports);
    const std::string decision_tail = entry("sender", identity_hex) + ports;
    const std::string refused = envelope("JoinDecision",
        "87" + entry("request_id", fixstr("r")) + entry("approved", "c2") + entry("reason", "c0")
            + entry("package", "c0") + decision_tail);
    const std::string decision_length = "struct variant WireMessage::JoinDecision with 7 elements";
    const std::string sync
        = envelope("GroupSync", "84" + entry("package", package_hex) + entry("sender", identity_hex) + ports);
    check_decode_rows<WireMessage>({
        accept("a decision without reason and package",
            envelope("JoinDecision",
                "85" + entry("request_id", fixstr("r")) + entry("approved", "c2") + decision_tail),
            refused),
        accept("a decision in array form",
            envelope("JoinDecision", "97" + fixstr("r") + "c2c0c0" + identity_hex + "5050"), refused),
        refuse("a decision array of 5",
            envelope("JoinDecision", "95" + fixstr("r") + "c2c0c0" + identity_hex), Kind::InvalidLength,
            "invalid length 5, expected " + decision_length),
        refuse("a decision array of 8",
            envelope("JoinDecision", "98" + fixstr("r") + "c2c0c0" + identity_hex + "5050c0"),
            Kind::LengthError, "array had incorrect length, expected 7"),
        accept("a decision array whose package is present",
            envelope("JoinDecision", "97" + fixstr("r") + "c3c0" + package_hex + identity_hex + "5050"),
            envelope("JoinDecision",
                "87" + entry("request_id", fixstr("r")) + entry("approved", "c3") + entry("reason", "c0")
                    + entry("package", package_hex) + decision_tail)),
        accept("a decision with the integer key 7 skips that entry",
            envelope("JoinDecision",
                "86" + entry("request_id", fixstr("r")) + entry("approved", "c2") + "07" + "93010203"
                    + decision_tail),
            refused),
        refuse("a decision with the key -1", envelope("JoinDecision", "81ffc0"), Kind::InvalidType,
            "invalid type: integer `-1`, expected field identifier"),
        refuse("approved as the integer 1",
            envelope("JoinDecision", "82" + entry("request_id", fixstr("r")) + entry("approved", "01")),
            Kind::InvalidType, "invalid type: integer `1`, expected a boolean"),
        refuse("reason given twice, the first time nil",
            envelope("JoinDecision",
                "83" + entry("request_id", fixstr("r")) + entry("reason", "c0") + entry("reason", "c0")),
            Kind::DuplicateField, "duplicate field `reason`"),
        refuse("a decision given as an empty bin", envelope("JoinDecision", "c400"), Kind::InvalidLength,
            "invalid length 0, expected " + decision_length),
        refuse("a decision given as a bin fails at request_id", envelope("JoinDecision", "c4020102"),
            Kind::InvalidType, "invalid type: integer `1`, expected a string"),
        refuse("a decision given as text", envelope("JoinDecision", fixstr("r")), Kind::InvalidType,
            "invalid type: string \"r\", expected struct variant WireMessage::JoinDecision"),
        refuse("a join request lacking reply_udp_port",
            envelope("JoinRequest", "82" + entry("request", request_hex()) + entry("reply_tcp_port", "50")),
            Kind::MissingField, "missing field `reply_udp_port`"),
        refuse("a join request lacking request and reply_tcp_port names request",
            envelope("JoinRequest", "81" + entry("reply_udp_port", "50")), Kind::MissingField,
            "missing field `request`"),
        refuse("a key Request with a capital is unknown, so request is missing",
            envelope("JoinRequest", "83" + entry("Request", request_hex()) + ports), Kind::MissingField,
            "missing field `request`"),
        accept("a join request in array form", envelope("JoinRequest", "93" + request_hex() + "5050"), join),
        refuse("a join request array of 2", envelope("JoinRequest", "92" + request_hex() + "50"),
            Kind::InvalidLength,
            "invalid length 2, expected struct variant WireMessage::JoinRequest with 3 elements"),
        refuse("a join request whose port is 65536",
            envelope("JoinRequest",
                "83" + entry("request", request_hex()) + entry("reply_tcp_port", "ce00010000")
                    + entry("reply_udp_port", "50")),
            Kind::InvalidValue, "invalid value: integer `65536`, expected u16"),
        refuse("a join request body as a bin fails at its record", envelope("JoinRequest", "c40105"),
            Kind::InvalidType, "invalid type: integer `5`, expected struct JoinRequest"),
        refuse("a sync whose package is nil", envelope("GroupSync", "84" + entry("package", "c0")),
            Kind::InvalidType, "invalid type: unit value, expected struct GroupPackage"),
        accept(
            "a sync in array form", envelope("GroupSync", "94" + package_hex + identity_hex + "5050"), sync),
        refuse("a sync given as a bin fails at its package", envelope("GroupSync", "c40101"),
            Kind::InvalidType, "invalid type: integer `1`, expected struct GroupPackage"),
        refuse("a sync array of 3", envelope("GroupSync", "93" + package_hex + identity_hex + "50"),
            Kind::InvalidLength,
            "invalid length 3, expected struct variant WireMessage::GroupSync with 4 elements"),
        refuse("a sender given as text",
            envelope("GroupSync", "82" + entry("package", package_hex) + entry("sender", fixstr("x"))),
            Kind::InvalidType, "invalid type: string \"x\", expected struct DeviceIdentity"),
        refuse("member-left lacking device_id", envelope("MemberLeft", "81" + entry("group_id", fixstr("g"))),
            Kind::MissingField, "missing field `device_id`"),
        refuse("member-left as an array of 3",
            envelope("MemberLeft", "93" + fixstr("g") + fixstr("d") + fixstr("x")), Kind::LengthError,
            "array had incorrect length, expected 2"),
    });
}

TEST(GroupMessagesWire, PackageAndRequestRecords)
{
    const std::string group = entry("group", group_hex);
    check_decode_rows<GroupPackage>({
        accept("a 16-byte secret is read; the group core refuses it later",
            "82" + group + entry("secret", "dc0010" + testing::repeat("07", 16)),
            "82" + group + entry("secret", "dc0010" + testing::repeat("07", 16))),
        accept("a secret of 15 bytes takes a fixarray",
            "82" + group + entry("secret", "9f" + testing::repeat("07", 15)),
            "82" + group + entry("secret", "9f" + testing::repeat("07", 15))),
        accept(
            "a 32-byte secret as bin reads like the array form",
            [] {
                std::string bin = "c420";
                for (std::uint8_t byte : secret_bytes())
                    bin += fmt::format("{:02x}", byte);
                return "82" + entry("group", group_hex) + entry("secret", bin);
            }(),
            package_hex),
        accept("keys by position", "8200" + group_hex + "01" + secret_hex(), package_hex),
        accept("the array form", "92" + group_hex + secret_hex(), package_hex),
        refuse("an array of 1", "91" + group_hex, Kind::InvalidLength,
            "invalid length 1, expected struct GroupPackage with 2 elements"),
        refuse("secret left out", "81" + group, Kind::MissingField, "missing field `secret`"),
        refuse("a secret element of 256", "82" + group + entry("secret", "91cd0100"), Kind::InvalidValue,
            "invalid value: integer `256`, expected u8"),
        refuse("a secret as nil", "82" + group + entry("secret", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected a sequence"),
        refuse("a text", fixstr("p"), Kind::InvalidType,
            "invalid type: string \"p\", expected struct GroupPackage"),
        refuse("an empty bin", "c400", Kind::InvalidLength,
            "invalid length 0, expected struct GroupPackage with 2 elements"),
    });

    const std::string request_length = "struct JoinRequest with 6 elements";
    const std::string id = entry("id", "d924" + ascii(request_id));
    const std::string from = entry("fromDevice", identity_hex);
    const std::string times = entry("receivedAt", fixstr("2025-03-04T05:06:07.123Z"))
        + entry("expiresAt", fixstr("2025-03-04T05:07:07.123456789Z"));
    const std::string array_head = "d924" + ascii(request_id) + identity_hex;
    const std::string array_times
        = fixstr("2025-03-04T05:06:07.123Z") + fixstr("2025-03-04T05:07:07.123456789Z");
    check_decode_rows<model::JoinRequest>({
        accept("keys in reverse order",
            "86" + entry("expiresAt", fixstr("2025-03-04T05:07:07.123456789Z"))
                + entry("receivedAt", fixstr("2025-03-04T05:06:07.123Z"))
                + entry("requestedGroupName", fixstr("Silver Relay"))
                + entry("requestedGroupId", fixstr("group-1")) + from + id,
            request_hex()),
        accept("requested group left out, or nil, is none",
            "85" + id + from + entry("requestedGroupId", "c0") + times, request_hex("c0", "c0")),
        accept("the array form", "96" + array_head + fixstr("group-1") + fixstr("Silver Relay") + array_times,
            request_hex()),
        refuse("an array of 5: the optional name must still be there, so the times move up",
            "95" + array_head + "c0" + array_times, Kind::InvalidLength,
            "invalid length 5, expected " + request_length),
        refuse("an array of 4", "94" + array_head + "c0c0", Kind::InvalidLength,
            "invalid length 4, expected " + request_length),
        refuse("an array of 7", "97" + array_head + "c0c0" + array_times + "c0", Kind::LengthError,
            "array had incorrect length, expected 6"),
        refuse("expiresAt left out",
            "84" + id + from + entry("requestedGroupId", "c0")
                + entry("receivedAt", fixstr("2025-03-04T05:06:07.123Z")),
            Kind::MissingField, "missing field `expiresAt`"),
        refuse("a time given twice",
            "85" + id + from + times + entry("receivedAt", fixstr("2025-03-04T05:06:07Z")),
            Kind::DuplicateField, "duplicate field `receivedAt`"),
        accept("times in lower case and with UTC",
            "84" + id + from + entry("receivedAt", fixstr("2025-03-04t05:06:07.123z"))
                + entry("expiresAt", "d920" + ascii("2025-03-04 05:07:07.123456789utc")),
            request_hex("c0", "c0")),
        accept("a time with an offset is converted to UTC",
            "84" + id + from + entry("receivedAt", fixstr("2025-03-04 06:06:07.123+01:00"))
                + entry("expiresAt", fixstr("2025-03-04T05:07:07.123456789Z")),
            request_hex("c0", "c0")),
        refuse("a time without offset", "83" + id + from + entry("receivedAt", fixstr("2025-03-04T05:06:07")),
            Kind::InvalidValue, "premature end of input"),
        refuse("a time followed by a space and a letter",
            "83" + id + from + entry("receivedAt", fixstr("2025-03-04T05:06:07Z x")), Kind::InvalidValue,
            "trailing input"),
        refuse("a time that names no day",
            "83" + id + from + entry("receivedAt", fixstr("2025-02-30T05:06:07Z")), Kind::InvalidValue,
            "no possible date and time matching input"),
        refuse("a time given as bin",
            "83" + id + from + entry("receivedAt", testing::b("2025-03-04T05:06:07Z")), Kind::InvalidType,
            "invalid type: byte array, expected an RFC 3339 formatted date and time string"),
        refuse("a time given as an integer", "83" + id + from + entry("receivedAt", "cf000001955f8c0693"),
            Kind::InvalidType,
            "invalid type: integer `1741064767123`, expected an RFC 3339 formatted date and time string"),
        refuse("fromDevice as nil", "82" + id + entry("fromDevice", "c0"), Kind::InvalidType,
            "invalid type: unit value, expected struct DeviceIdentity"),
        refuse("a bin fails at its id", "c4020102", Kind::InvalidType,
            "invalid type: integer `1`, expected a string"),
        refuse("an empty bin", "c400", Kind::InvalidLength, "invalid length 0, expected " + request_length),
        refuse("a text", fixstr("r"), Kind::InvalidType,
            "invalid type: string \"r\", expected struct JoinRequest"),
    });
}

TEST(GroupMessagesWire, TimesAtTheEndsOfTheYearRangeTravelWithoutOverflow)
{
    // Both texts are read and converted to UTC, where they fall one year outside 0000 to 9999;
    // the canonical form keeps the sign and reads back to the same instant.
    const std::string input = envelope("JoinRequest",
        "83"
            + entry("request",
                "86" + entry("id", fixstr("r")) + entry("fromDevice", identity_hex)
                    + entry("requestedGroupId", "c0") + entry("requestedGroupName", "c0")
                    + entry("receivedAt", fixstr("0000-01-01T00:00:00+01:00"))
                    + entry("expiresAt", "d923" + ascii("9999-12-31T23:59:59.999999999-01:00")))
            + entry("reply_tcp_port", "50") + entry("reply_udp_port", "50"));
    auto decoded = decode_wire_message(testing::unhex(input));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    const auto& request = std::get<JoinRequestMessage>(*decoded).request;
    EXPECT_EQ(request.receivedAt, (model::DateTime { -62'167'222'800, 0 }));
    EXPECT_EQ(request.expiresAt, (model::DateTime { 253'402'304'399, 999'999'999 }));
    EXPECT_LT(request.receivedAt, request.expiresAt);

    auto canonical = encode_wire_message(*decoded);
    ASSERT_TRUE(canonical.has_value());
    const std::string text = testing::hex(*canonical);
    EXPECT_NE(text.find(entry("receivedAt", fixstr("-0001-12-31T23:00:00Z"))), std::string::npos);
    EXPECT_NE(
        text.find(entry("expiresAt", "d920" + ascii("+10000-01-01T00:59:59.999999999Z"))), std::string::npos);
    auto again = decode_wire_message(*canonical);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *decoded);
}

TEST(GroupMessagesWire, JsonViewShowsTimesAsText)
{
    // What a developer types into velmora-wire: any accepted time form, written back in UTC.
    auto bytes = wire_message_from_json_text(R"({"JoinRequest":{"request":{"id":"r","fromDevice":
        {"id":"i","name":"n","platform":"linux","publicKey":"k"},"requestedGroupId":null,"requestedGroupName":null,
        "receivedAt":"2025-03-04 06:06:07.5+01:00","expiresAt":"2025-03-04t05:07:07z"},"reply_tcp_port":80,
        "reply_udp_port":80}})");
    ASSERT_TRUE(bytes.has_value()) << bytes.error().chain_text();
    auto shown = wire_message_to_json_text(*bytes);
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(shown->find("\"receivedAt\": \"2025-03-04T05:06:07.500Z\""), std::string::npos) << *shown;
    EXPECT_NE(shown->find("\"expiresAt\": \"2025-03-04T05:07:07Z\""), std::string::npos) << *shown;

    auto refused = wire_message_from_json_text(R"({"JoinRequest":{"request":{"id":"r","fromDevice":
        {"id":"i","name":"n","platform":"linux","publicKey":"k"},"requestedGroupId":null,"requestedGroupName":null,
        "receivedAt":"2025-03-04","expiresAt":"2025-03-04T05:07:07Z"},"reply_tcp_port":80,"reply_udp_port":80}})");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().chain_text(), "the JSON does not describe a message: premature end of input");
}

} // namespace
} // namespace velmora::protocol
