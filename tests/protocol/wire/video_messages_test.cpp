// The remote-view messages: the granted lease record and the seven lease and video bodies, in
// their golden written bytes and in what their readers accept and refuse.

#include "decode_rows.hpp"
#include "protocol/wire/wire_message.hpp"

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
using testing::refuse;
using testing::s;
using Kind = DecodeErrorKind;
using testing::encoded_hex;

constexpr std::string_view lease_id = "0b6a4f2e-8c1d-4e3f-a2b5-c6d7e8f90a1b";
constexpr std::string_view viewer = "66687aadf862bd776c8fc18b";
constexpr std::string_view target = "0123456789abcdef01234567";

// The golden pieces, spelled out byte by byte: a 36-character identifier is str 8 (d9 24), a
// 24-character device id a fixstr (b8).
const std::string id_hex = "d924" + ascii(lease_id);
const std::string viewer_hex = "b8" + ascii(viewer);
const std::string target_hex = "b8" + ascii(target);

model::VideoLease granted_lease()
{
    model::VideoLease lease;
    lease.id = std::string(lease_id);
    lease.viewerDeviceId = std::string(viewer);
    lease.targetDeviceId = std::string(target);
    lease.targetName = "Desk";
    return lease;
}

TEST(VideoMessagesGolden, EveryBodyInItsWrittenForm)
{
    VideoFrameMessage frame { std::string(lease_id), std::string(target), 1, 1'700'000'000'123, 1920, 1080,
        { 0xff, 0xd8, 0xff } };
    model::VideoLease measured = granted_lease();
    measured.active = false;
    measured.fullscreen = false;
    measured.fps = 29.5;
    measured.latencyMs = 40;

    struct Golden {
        std::string reason;
        WireMessage message;
        std::string bytes;
    };
    const std::vector<Golden> goldens {
        { "a lease proposal: four keys, a millisecond time above 2^32 as uint 64",
            LeaseProposalMessage {
                std::string(lease_id), std::string(viewer), std::string(target), 1'700'000'000'000 },
            "81ad" + ascii("LeaseProposal") + "84ab" + ascii("proposal_id") + id_hex + "b0"
                + ascii("viewer_device_id") + viewer_hex + "b0" + ascii("target_device_id") + target_hex
                + "ad" + ascii("started_at_ms") + "cf0000018bcfe56800" },
        { "a lease as granted: fps 0 as float 64, latencyMs nil under its key", granted_lease(),
            "81ac" + ascii("LeaseGranted") + "88a2" + ascii("id") + id_hex + "ae" + ascii("viewerDeviceId")
                + viewer_hex + "ae" + ascii("targetDeviceId") + target_hex + "aa" + ascii("targetName") + "a4"
                + ascii("Desk") + "a6" + ascii("active") + "c3aa" + ascii("fullscreen") + "c3a3"
                + ascii("fps") + "cb0000000000000000a9" + ascii("latencyMs") + "c0" },
        { "a measured lease: the latency in its shortest form", measured,
            "81ac" + ascii("LeaseGranted") + "88a2" + ascii("id") + id_hex + "ae" + ascii("viewerDeviceId")
                + viewer_hex + "ae" + ascii("targetDeviceId") + target_hex + "aa" + ascii("targetName") + "a4"
                + ascii("Desk") + "a6" + ascii("active") + "c2aa" + ascii("fullscreen") + "c2a3"
                + ascii("fps") + "cb403d800000000000a9" + ascii("latencyMs") + "28" },
        { "a revocation with the empty reason", LeaseRevokedMessage { std::string(lease_id), "" },
            "81ac" + ascii("LeaseRevoked") + "82a8" + ascii("lease_id") + id_hex + "a6" + ascii("reason")
                + "a0" },
        { "a stream request", VideoStreamRequestMessage { std::string(lease_id), std::string(target) },
            "81b2" + ascii("VideoStreamRequest") + "82a8" + ascii("lease_id") + id_hex + "b0"
                + ascii("target_device_id") + target_hex },
        { "a path probe with a 36-character id", VideoPathProbeMessage { std::string(lease_id) },
            "81ae" + ascii("VideoPathProbe") + "81a8" + ascii("probe_id") + id_hex },
        { "a path ready answer", VideoPathReadyMessage { std::string(lease_id) },
            "81ae" + ascii("VideoPathReady") + "81a8" + ascii("probe_id") + id_hex },
        { "a stream start", VideoStreamStartMessage { std::string(lease_id), std::string(target) },
            "81b0" + ascii("VideoStreamStart") + "82a8" + ascii("lease_id") + id_hex + "b0"
                + ascii("target_device_id") + target_hex },
        { "a frame: the jpeg bytes FF D8 FF as an integer array", frame,
            "81aa" + ascii("VideoFrame") + "87a8" + ascii("lease_id") + id_hex + "b0"
                + ascii("target_device_id") + target_hex + "a8" + ascii("frame_id") + "01ae"
                + ascii("captured_at_ms") + "cf0000018bcfe5687b" + "a5" + ascii("width") + "cd0780a6"
                + ascii("height") + "cd0438a4" + ascii("jpeg") + "93ccffccd8ccff" },
    };
    for (const auto& golden : goldens) {
        SCOPED_TRACE(golden.reason);
        EXPECT_EQ(encoded_hex(golden.message), golden.bytes);
        auto decoded = decode_wire_message(testing::unhex(golden.bytes));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_TRUE(*decoded == golden.message);
    }
    EXPECT_EQ(encode_wire_message(VideoPathProbeMessage { std::string(lease_id) })->size(), 64u);
}

TEST(VideoMessagesGolden, LargestNumbersRoundTripInUint64)
{
    constexpr auto max64 = std::numeric_limits<std::uint64_t>::max();
    const VideoFrameMessage frame { "l", "t", max64, max64, std::numeric_limits<std::uint32_t>::max(), 65536,
        {} };
    const std::string bytes = encoded_hex(frame);
    EXPECT_EQ(bytes,
        "81aa" + ascii("VideoFrame") + "87a8" + ascii("lease_id") + "a16cb0" + ascii("target_device_id")
            + "a174" + "a8" + ascii("frame_id") + "cfffffffffffffffff" + "ae" + ascii("captured_at_ms")
            + "cfffffffffffffffff" + "a5" + ascii("width") + "ceffffffff" + "a6" + ascii("height")
            + "ce00010000" + "a4" + ascii("jpeg") + "90");
    auto decoded = decode_wire_message(testing::unhex(bytes));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == WireMessage { frame });

    const LeaseProposalMessage proposal { "p", "v", "t", 4294967296 };
    EXPECT_TRUE(encoded_hex(proposal).ends_with(ascii("started_at_ms") + "cf0000000100000000"));
    const LeaseProposalMessage latest { "p", "v", "t", max64 };
    auto back = decode_wire_message(*encode_wire_message(latest));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == WireMessage { latest });
}

// ---- what the readers accept and refuse

// The entries of a lease map before latencyMs, and the lease written canonically.
std::string lease_entries(const std::string& fps = "cb0000000000000000", const std::string& active = "c3")
{
    return s("id") + s("l") + s("viewerDeviceId") + s("v") + s("targetDeviceId") + s("t") + s("targetName")
        + s("n") + s("active") + active + s("fullscreen") + "c3" + s("fps") + fps;
}

std::string lease_elements()
{
    return s("l") + s("v") + s("t") + s("n") + "c3c3" + f64(0.0);
}

std::string granted(const std::string& fps = f64(0.0), const std::string& latency = "c0")
{
    return envelope("LeaseGranted", "88" + lease_entries(fps) + s("latencyMs") + latency);
}

std::string proposal(const std::string& started = "05")
{
    return envelope("LeaseProposal",
        "84" + s("proposal_id") + s("p") + s("viewer_device_id") + s("v") + s("target_device_id") + s("t")
            + s("started_at_ms") + started);
}

std::string frame_entries(const std::string& frame_id = "01", const std::string& width = "01")
{
    return s("lease_id") + s("l") + s("target_device_id") + s("t") + s("frame_id") + frame_id
        + s("captured_at_ms") + "02" + s("width") + width + s("height") + "03";
}

std::string frame(const std::string& jpeg = "93ccffccd8ccff", const std::string& frame_id = "01",
    const std::string& width = "01")
{
    return envelope("VideoFrame", "87" + frame_entries(frame_id, width) + s("jpeg") + jpeg);
}

std::string revoked(const std::string& reason_hex)
{
    return envelope("LeaseRevoked", "82" + s("lease_id") + s("l") + s("reason") + reason_hex);
}

std::string ready(const std::string& probe_hex)
{
    return envelope("VideoPathReady", "81" + s("probe_id") + probe_hex);
}

TEST(VideoMessagesDecode, LeaseRecord)
{
    check_decode_rows<WireMessage>({
        accept(
            "latencyMs missing reads as absent", envelope("LeaseGranted", "87" + lease_entries()), granted()),
        accept("latencyMs nil reads as absent", granted(), granted()),
        accept(
            "latencyMs at the top of u32", granted(f64(0.0), "ceffffffff"), granted(f64(0.0), "ceffffffff")),
        refuse("latencyMs of 2^32", granted(f64(0.0), "cf0000000100000000"), Kind::InvalidValue,
            "invalid value: integer `4294967296`, expected u32"),
        refuse("latencyMs negative", granted(f64(0.0), "ff"), Kind::InvalidValue,
            "invalid value: integer `-1`, expected u32"),
        refuse("latencyMs given twice, the first time as nil",
            envelope("LeaseGranted", "89" + lease_entries() + s("latencyMs") + "c0" + s("latencyMs") + "05"),
            Kind::DuplicateField, "duplicate field `latencyMs`"),
        accept("array of eight elements ending in nil",
            envelope("LeaseGranted", "98" + lease_elements() + "c0"), granted()),
        accept("array of eight elements with a latency",
            envelope("LeaseGranted", "98" + lease_elements() + "cd0100"), granted(f64(0.0), "cd0100")),
        refuse("array of seven elements: latencyMs has no default there",
            envelope("LeaseGranted", "97" + lease_elements()), Kind::InvalidLength,
            "invalid length 7, expected struct VideoLease with 8 elements"),
        refuse("array of nine elements", envelope("LeaseGranted", "99" + lease_elements() + "c0c0"),
            Kind::LengthError, "array had incorrect length, expected 8"),
        accept("fps as the positive fixint 30", granted("1e"), granted(f64(30.0))),
        accept("fps as float 32 29.5", granted("ca41ec0000"), granted(f64(29.5))),
        accept("fps as int 16 holding -300", granted("d1fed4"), granted(f64(-300.0))),
        refuse("fps as true", granted("c3"), Kind::InvalidType, "invalid type: boolean `true`, expected f64"),
        refuse("fps as nil", granted("c0"), Kind::InvalidType, "invalid type: unit value, expected f64"),
        refuse("active as the integer 1",
            envelope("LeaseGranted", "88" + lease_entries(f64(0.0), "01") + s("latencyMs") + "c0"),
            Kind::InvalidType, "invalid type: integer `1`, expected a boolean"),
        refuse("a lease without an id",
            envelope("LeaseGranted",
                "87" + lease_entries().substr(s("id").size() + s("l").size()) + s("x") + "c0"),
            Kind::MissingField, "missing field `id`"),
        accept("keys by position",
            envelope("LeaseGranted",
                "88"
                "00" + s("l")
                    + "01" + s("v") + "02" + s("t") + "03" + s("n")
                    + "04c3"
                      "05c3"
                      "06"
                    + f64(0.0) + "07c0"),
            granted()),
        refuse("the lease as text", envelope("LeaseGranted", s("lease")), Kind::InvalidType,
            "invalid type: string \"lease\", expected struct VideoLease"),
        refuse("the lease as bin fails at its first field, a text", envelope("LeaseGranted", "c4026c76"),
            Kind::InvalidType, "invalid type: integer `108`, expected a string"),
        refuse("the lease given bare", s("LeaseGranted"), Kind::InvalidType,
            "invalid type: unit variant, expected newtype variant"),
        accept("the kind by its index 6", "8106" + granted().substr(2 + s("LeaseGranted").size()), granted()),
    });
}

TEST(VideoMessagesDecode, BodiesAndTheirFields)
{
    check_decode_rows<WireMessage>({
        accept("keys in any order",
            envelope("LeaseProposal",
                "84" + s("started_at_ms") + "05" + s("target_device_id") + s("t") + s("proposal_id") + s("p")
                    + s("viewer_device_id") + s("v")),
            proposal()),
        accept("an extra key of any name and value is skipped",
            envelope("LeaseProposal",
                "85" + s("proposal_id") + s("p") + s("note") + "82" + s("a") + "91c3" + s("b") + "c0"
                    + s("viewer_device_id") + s("v") + s("target_device_id") + s("t") + s("started_at_ms")
                    + "05"),
            proposal()),
        refuse("a proposal without keys names its first field", envelope("LeaseProposal", "80"),
            Kind::MissingField, "missing field `proposal_id`"),
        refuse("a proposal array of three elements",
            envelope("LeaseProposal", "93" + s("p") + s("v") + s("t")), Kind::InvalidLength,
            "invalid length 3, expected struct variant WireMessage::LeaseProposal with 4 elements"),
        accept("a proposal array of four elements",
            envelope("LeaseProposal", "94" + s("p") + s("v") + s("t") + "05"), proposal()),
        refuse("a proposal array of five elements",
            envelope("LeaseProposal", "95" + s("p") + s("v") + s("t") + "05c0"), Kind::LengthError,
            "array had incorrect length, expected 4"),
        refuse("started_at_ms negative", proposal("d0ff"), Kind::InvalidValue,
            "invalid value: integer `-1`, expected u64"),
        refuse("started_at_ms as float", proposal(f64(5.0)), Kind::InvalidType,
            "invalid type: floating point `5.0`, expected u64"),
        accept("a frame keyed by the positions 0 to 6",
            envelope("VideoFrame",
                "87"
                "00" + s("l")
                    + "01" + s("t")
                    + "0201"
                      "0302"
                      "0401"
                      "0503"
                      "06"
                      "93ccffccd8ccff"),
            frame()),
        accept("a frame entry with the position 7 is skipped",
            envelope("VideoFrame", "88" + frame_entries() + s("jpeg") + "93ccffccd8ccff" + "07" + s("x")),
            frame()),
        accept("a frame entry with the position 200 is skipped",
            envelope("VideoFrame",
                "88"
                "ccc8"
                "c3" + frame_entries()
                    + s("jpeg") + "93ccffccd8ccff"),
            frame()),
        refuse("a frame key as int 8 holding 6",
            envelope("VideoFrame",
                "81d006"
                "90"),
            Kind::InvalidType, "invalid type: integer `6`, expected field identifier"),
        accept("jpeg as bin reads the same bytes", frame("c403ffd8ff"), frame()),
        accept("jpeg as bin 16", frame("c50003ffd8ff"), frame()),
        accept("jpeg as an empty array", frame("90"), frame("90")),
        refuse("a jpeg element of 256", frame("92ccffcd0100"), Kind::InvalidValue,
            "invalid value: integer `256`, expected u8"),
        refuse("jpeg as text", frame(s("jpeg")), Kind::InvalidType,
            "invalid type: string \"jpeg\", expected a sequence"),
        refuse("a frame without jpeg", envelope("VideoFrame", "86" + frame_entries()), Kind::MissingField,
            "missing field `jpeg`"),
        refuse("a frame array of six elements", envelope("VideoFrame", "96" + s("l") + s("t") + "01020103"),
            Kind::InvalidLength,
            "invalid length 6, expected struct variant WireMessage::VideoFrame with 7 elements"),
        accept("a frame array of seven elements with jpeg as bin",
            envelope("VideoFrame", "97" + s("l") + s("t") + "01020103" + "c403ffd8ff"), frame()),
        refuse("a width of 2^32", frame("90", "01", "cf0000000100000000"), Kind::InvalidValue,
            "invalid value: integer `4294967296`, expected u32"),
        refuse("a negative frame_id", frame("90", "ff"), Kind::InvalidValue,
            "invalid value: integer `-1`, expected u64"),
        refuse("a frame cut short inside jpeg", frame("93ccffcc"), Kind::Truncated,
            "IO error while reading data: failed to fill whole buffer"),
        refuse("a frame cut short after its last key",
            envelope("VideoFrame", "87" + frame_entries() + s("jpeg")), Kind::Truncated,
            "IO error while reading marker: failed to fill whole buffer"),
        accept("a reason of any text, the empty one included", revoked("a0"), revoked("a0")),
        accept("a reason as bin holding UTF-8", revoked(b("closed")), revoked(s("closed"))),
        refuse("a reason as bin holding the byte 0xff", revoked("c401ff"), Kind::InvalidValue,
            "invalid value: byte array, expected a string"),
        refuse("a reason as str holding the byte 0xff", revoked("a1ff"), Kind::Utf8,
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        refuse("a reason as nil", revoked("c0"), Kind::InvalidType,
            "invalid type: unit value, expected a string"),
        refuse("the lease id given twice",
            envelope("LeaseRevoked",
                "83" + s("lease_id") + s("l") + s("reason") + s("r") + s("lease_id") + s("m")),
            Kind::DuplicateField, "duplicate field `lease_id`"),
        accept("a probe answer with any probe id", ready(s("not a uuid")), ready(s("not a uuid"))),
        accept("the probe id key given as bin", envelope("VideoPathReady", "81" + b("probe_id") + s("x")),
            ready(s("x"))),
        refuse("a key in the wrong case is skipped, then the field is missing",
            envelope("VideoPathReady", "81" + s("Probe_id") + s("x")), Kind::MissingField,
            "missing field `probe_id`"),
        accept("a stream start array", envelope("VideoStreamStart", "92" + s("l") + s("t")),
            envelope("VideoStreamStart", "82" + s("lease_id") + s("l") + s("target_device_id") + s("t"))),
        accept("a stream request by positions",
            envelope("VideoStreamRequest",
                "82"
                "01" + s("t")
                    + "00" + s("l")),
            envelope("VideoStreamRequest", "82" + s("lease_id") + s("l") + s("target_device_id") + s("t"))),
        refuse("a struct body given bare", s("VideoFrame"), Kind::InvalidType,
            "invalid type: unit variant, expected struct variant"),
    });
}

TEST(VideoMessagesDecode, ExpectingAndLengthTexts)
{
    // Every body refuses the forms it has none of with its own expecting text, and an array
    // too short with its own length text.
    struct Body {
        std::string_view kind;
        std::string expecting;
        std::string length;
    };
    const std::vector<Body> bodies {
        { "LeaseProposal", "struct variant WireMessage::LeaseProposal",
            "struct variant WireMessage::LeaseProposal with 4 elements" },
        { "LeaseGranted", "struct VideoLease", "struct VideoLease with 8 elements" },
        { "LeaseRevoked", "struct variant WireMessage::LeaseRevoked",
            "struct variant WireMessage::LeaseRevoked with 2 elements" },
        { "VideoStreamRequest", "struct variant WireMessage::VideoStreamRequest",
            "struct variant WireMessage::VideoStreamRequest with 2 elements" },
        { "VideoPathProbe", "struct variant WireMessage::VideoPathProbe",
            "struct variant WireMessage::VideoPathProbe with 1 element" },
        { "VideoPathReady", "struct variant WireMessage::VideoPathReady",
            "struct variant WireMessage::VideoPathReady with 1 element" },
        { "VideoStreamStart", "struct variant WireMessage::VideoStreamStart",
            "struct variant WireMessage::VideoStreamStart with 2 elements" },
        { "VideoFrame", "struct variant WireMessage::VideoFrame",
            "struct variant WireMessage::VideoFrame with 7 elements" },
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.kind);
        check_decode_rows<WireMessage>({
            refuse("nil", envelope(body.kind, "c0"), Kind::InvalidType,
                "invalid type: unit value, expected " + body.expecting),
            refuse("false", envelope(body.kind, "c2"), Kind::InvalidType,
                "invalid type: boolean `false`, expected " + body.expecting),
            refuse("an integer", envelope(body.kind, "2a"), Kind::InvalidType,
                "invalid type: integer `42`, expected " + body.expecting),
            refuse("a float", envelope(body.kind, f64(1.5)), Kind::InvalidType,
                "invalid type: floating point `1.5`, expected " + body.expecting),
            refuse("a text", envelope(body.kind, s("x")), Kind::InvalidType,
                "invalid type: string \"x\", expected " + body.expecting),
            refuse("an ext value", envelope(body.kind, "d40100"), Kind::InvalidType,
                "invalid type: extension value, expected " + body.expecting),
            refuse("an empty array", envelope(body.kind, "90"), Kind::InvalidLength,
                "invalid length 0, expected " + body.length),
            refuse("an empty bin", envelope(body.kind, "c400"), Kind::InvalidLength,
                "invalid length 0, expected " + body.length),
            refuse("a bin fails at the first field, a text", envelope(body.kind, "c4016c"), Kind::InvalidType,
                "invalid type: integer `108`, expected a string"),
        });
    }
}

} // namespace
} // namespace velmora::protocol
