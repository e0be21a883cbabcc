#include "model/payload/payload_json.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <sstream>

namespace velmora::model {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path fixture_directory
    = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/fixtures/frontend";

// ---------------------------------------------------------------------------------------------
// Sample payloads. Ids have their real shapes: 24 hex device ids, UUID texts, 43-character keys.

const DeviceIdentity this_device { "3f2a9c0b7d1e4f5a6b7c8d9e", "Studio Desk", Platform::Linux,
    "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80" };
const DeviceIdentity laptop { "a1b2c3d4e5f60718293a4b5c", "Büro-Laptop", Platform::Windows,
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8" };

AppSettings fixed_settings()
{
    AppSettings settings;
    settings.relayUrl = "wss://relay.example.net/v2/connect"; // not the build's own host
    return settings;
}

GroupState sample_group()
{
    GroupState group;
    group.id = "5d41402a-bc4b-4a76-b971-9d911017c592";
    group.name = "Morning Desk";
    group.revision = 42;
    group.members = {
        GroupMember { this_device.id, this_device.name, Platform::Linux, this_device.publicKey, true, false,
            std::nullopt },
        GroupMember { laptop.id, laptop.name, Platform::Windows, laptop.publicKey, true, true, 1500 },
    };
    group.layout = {
        LayoutNode { this_device.id, 0.0, 0.0, 1.0, 1.0,
            { DisplayInfo { "display-0", "DP-1", 0, 0, 2560, 1440, true },
                DisplayInfo { "display-1", "HDMI-1", -1, 0, 1920, 1080, false } } },
        LayoutNode { laptop.id, 1.0, 0.0, 1.0, 1.0, {} },
    };
    group.internet = GroupInternetPolicy { true, false, 1'741'064'767'000, this_device.id };
    return group;
}

NearbyDevice nearby(
    std::string id, std::string name, Platform platform, bool online, std::uint64_t last_seen_ms)
{
    NearbyDevice device;
    device.id = std::move(id);
    device.name = std::move(name);
    device.platform = platform;
    device.online = online;
    device.lastSeenMs = last_seen_ms;
    device.publicKey = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8";
    return device;
}

std::vector<Capability> six_capabilities()
{
    return {
        { "network", "Network", CapabilityStatus::Ready, "Velmora can reach the local network." },
        { "inputCapture", "Input capture", CapabilityStatus::Ready, "Keyboard and mouse can be shared." },
        { "inputInjection", "Input control", CapabilityStatus::PermissionNeeded,
            "Allow \"Velmora\" to control this computer." },
        { "clipboard", "Clipboard", CapabilityStatus::Ready, "The clipboard can be shared." },
        { "screenCapture", "Screen capture", CapabilityStatus::Unavailable, "No display server was found." },
        { "notifications", "Notifications", CapabilityStatus::Checking, "Checking notifications." },
    };
}

AppSnapshot full_snapshot()
{
    AppSnapshot snapshot;
    snapshot.permissionsReady = true;
    snapshot.device = this_device;
    snapshot.group = sample_group();

    auto just_online = nearby("0a1b2c3d4e5f60718293a4b5", "会議室", Platform::Macos, true, 16'000);
    just_online.latencyMs = 3;
    just_online.groupId = "9b2c1f04-3e0a-4d7b-8c55-2f1e6a7b8c9d";
    just_online.groupName = "Meeting Room";
    just_online.addresses = { nearby_address_text("192.168.1.37", 52'417) };
    auto just_offline = nearby("ffeeddccbbaa998877665544", "old-tower", Platform::Unknown, false, 16'001);
    just_offline.addresses = { nearby_address_text("fe80::1c2d:3e4f", 40'001) };
    snapshot.nearbyDevices = { just_online, just_offline };

    snapshot.nearbyGroups = { NearbyGroup { "9b2c1f04-3e0a-4d7b-8c55-2f1e6a7b8c9d", "Meeting Room", 1, 3,
                                  "0a1b2c3d4e5f60718293a4b5", { "会議室" } },
        NearbyGroup { "c0ffee00-3e0a-4d7b-8c55-2f1e6a7b8c9d", "Loft", 2, 2, "1a1b2c3d4e5f60718293a4b5",
            { "Loft A", "Loft \"B\"" },
            { NearbyGroupClaim { "1a1b2c3d4e5f60718293a4b5", "Loft A", "Loft", 2 },
                NearbyGroupClaim { "2a1b2c3d4e5f60718293a4b5", "Loft \"B\"", "Loft 2", 1 } } } };

    JoinRequest request;
    request.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    request.fromDevice = laptop;
    request.requestedGroupId = "5d41402a-bc4b-4a76-b971-9d911017c592";
    request.requestedGroupName = std::nullopt;
    request.receivedAt = DateTime { 1'741'064'767, 0 }; // 2025-03-04T05:06:07Z, a whole second
    request.expiresAt = DateTime { 1'741'064'827, 500'000'000 };
    snapshot.pendingRequests = { request };

    snapshot.settings = fixed_settings();
    snapshot.settings.remoteViewEnabled = true;
    snapshot.settings.videoQuality = VideoQuality::Sharp;
    snapshot.capabilities = six_capabilities();

    RuntimeStats& runtime = snapshot.runtime;
    runtime.listeningPort = 47'213;
    runtime.discoveryActive = true;
    runtime.connectedPeerIds = { laptop.id };
    runtime.activeRoutes
        = { ActiveRoute { this_device.id, laptop.id, "c9bf9e57-1685-4c89-bafb-ff5af830be8a", true } };
    runtime.videoLease = VideoLease { "7c9e6679-7425-40de-944b-e07fc1f90ae7", this_device.id, laptop.id,
        laptop.name, true, false, 29.97, 48 };
    runtime.lastError = "Input returned to this computer: the target did not answer";
    runtime.inputEventsSent = 18'446'744'073'709'551'615u; // the whole u64 range reaches the front end
    runtime.inputEventsReceived = 12;
    runtime.pointerEventsInjected = 7;
    runtime.videoFramesSent = 0;
    runtime.videoFramesReceived = 901;
    runtime.lastVideoFrameAtMs = 1'741'064'800'123;
    runtime.relayStatus = RelayStatus::Connected;
    runtime.relayError = std::nullopt;
    runtime.peerConnectionPaths = { { laptop.id, ConnectionPath::Lan } };
    snapshot.needsGroupName = false;
    return snapshot;
}

// A computer on its own, just started: no group, nothing nearby, nothing measured.
AppSnapshot empty_snapshot()
{
    AppSnapshot snapshot;
    snapshot.device = this_device;
    snapshot.settings = fixed_settings();
    snapshot.runtime.listeningPort = 40'000;
    snapshot.needsGroupName = true;
    return snapshot;
}

// A preview whose measurements are not numbers yet.
AppSnapshot unmeasured_lease_snapshot()
{
    AppSnapshot snapshot = empty_snapshot();
    snapshot.group = sample_group();
    snapshot.group->internet.reset();
    snapshot.group->removed
        = { RemovedMember { "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8", 1'741'000'000'000 } };
    snapshot.needsGroupName = false;
    snapshot.runtime.videoLease = VideoLease { "7c9e6679-7425-40de-944b-e07fc1f90ae7", this_device.id,
        laptop.id, laptop.name, true, true, std::numeric_limits<double>::quiet_NaN(), std::nullopt };
    snapshot.runtime.peerConnectionPaths
        = { { laptop.id, ConnectionPath::Relay }, { "0a1b2c3d4e5f60718293a4b5", ConnectionPath::Offline } };
    snapshot.runtime.relayStatus = RelayStatus::Error;
    snapshot.runtime.relayError = "The relay refused the sign-in.";
    return snapshot;
}

ClipboardPulseEvent sample_clipboard_pulse()
{
    return { laptop.id, laptop.name, ScreenEdge::TopRight, { "text/plain", "text/html", "image/png" } };
}

ConnectionPulseEvent sample_connection_pulse()
{
    return { laptop.id, laptop.name, ScreenEdge::Left };
}

VideoFrameEvent sample_video_frame()
{
    const std::vector<std::uint8_t> jpeg = { 0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00,
        0x01, 0xfb, 0xff, 0xbf, 0xff, 0xd9 };
    return make_video_frame_event(
        "7c9e6679-7425-40de-944b-e07fc1f90ae7", laptop.id, 1, 1'741'064'800'123, 1920, 1080, jpeg);
}

RemoteCursorEvent sample_cursor()
{
    return { "7c9e6679-7425-40de-944b-e07fc1f90ae7", 0.5, 0.25, true };
}

// ---------------------------------------------------------------------------------------------
// A flat listing of a value, one line per node: path, kind, value. Built here from the record
// tables without the JSON writer, and by Python from the JSON text, so the two must agree on
// every key, its order, its kind and its exact value. Texts are compared as UTF-8 hex and
// floats as their IEEE 754 bits, so no formatting rule of either side can hide a difference.

std::string hex_of(std::string_view bytes)
{
    std::string out;
    for (unsigned char byte : bytes)
        out += fmt::format("{:02x}", byte);
    return out;
}

template <typename T> struct is_string_map : std::false_type {
};
template <typename V, typename C, typename A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {
};

template <typename T> void flatten(const T& value, const std::string& path, std::vector<std::string>& lines)
{
    if constexpr (std::is_same_v<T, std::string>) {
        lines.push_back(path + "\tstr\t" + hex_of(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        lines.push_back(path + "\tbool\t" + (value ? "true" : "false"));
    } else if constexpr (std::is_integral_v<T>) {
        lines.push_back(path + "\tint\t" + std::to_string(value));
    } else if constexpr (std::is_same_v<T, double>) {
        if (std::isfinite(value))
            lines.push_back(path + "\tfloat\t" + fmt::format("{:016x}", std::bit_cast<std::uint64_t>(value)));
        else
            lines.push_back(path + "\tnull\t");
    } else if constexpr (std::is_same_v<T, DateTime>) {
        lines.push_back(path + "\tstr\t" + hex_of(rfc3339_text(value)));
    } else if constexpr (is_optional_v<T>) {
        if (value)
            flatten(*value, path, lines);
        else
            lines.push_back(path + "\tnull\t");
    } else if constexpr (is_vector_v<T>) {
        lines.push_back(path + "\tlist\t" + std::to_string(value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            flatten(value[i], path + "[" + std::to_string(i) + "]", lines);
    } else if constexpr (is_string_map<T>::value) {
        lines.push_back(path + "\tobject\t" + std::to_string(value.size()));
        for (const auto& [key, element] : value)
            flatten(element, path + "." + key, lines);
    } else if constexpr (NamedEnum<T>) {
        lines.push_back(path + "\tstr\t" + hex_of(enum_name(value)));
    } else {
        static_assert(Record<T>);
        std::size_t written = 0;
        for_each_field<T>([&](const auto& field, auto) { written += field.omitted(value) ? 0 : 1; });
        lines.push_back(path + "\tobject\t" + std::to_string(written));
        for_each_field<T>([&](const auto& field, auto) {
            if (!field.omitted(value)) flatten(field.get(value), path + "." + std::string(field.name), lines);
        });
    }
}

template <typename T> std::vector<std::string> flatten(const T& value)
{
    std::vector<std::string> lines;
    flatten(value, "$", lines);
    return lines;
}

// Debian's own interpreter reads the file strictly: no duplicate keys, no NaN or Infinity, and
// the text must be exactly what json.dumps writes in the compact layout.
constexpr const char* python_flattener = R"PY(
import json, struct, sys

def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return dict(pairs)

def refuse_constant(name):
    raise ValueError("non-finite constant " + name)

def flatten(value, path, out):
    if value is None:
        out.append(path + "\tnull\t")
    elif isinstance(value, bool):
        out.append(path + "\tbool\t" + ("true" if value else "false"))
    elif isinstance(value, int):
        out.append(path + "\tint\t" + str(value))
    elif isinstance(value, float):
        out.append(path + "\tfloat\t" + struct.pack(">d", value).hex())
    elif isinstance(value, str):
        out.append(path + "\tstr\t" + value.encode("utf-8").hex())
    elif isinstance(value, list):
        out.append(path + "\tlist\t" + str(len(value)))
        for i, element in enumerate(value):
            flatten(element, path + "[" + str(i) + "]", out)
    else:
        out.append(path + "\tobject\t" + str(len(value)))
        for key, element in value.items():
            flatten(element, path + "." + key, out)

raw = open(sys.argv[1], "rb").read()
text = raw.decode("utf-8")
value = json.loads(text, object_pairs_hook=no_duplicates, parse_constant=refuse_constant)
if json.dumps(value, separators=(",", ":"), ensure_ascii=False) != text:
    sys.exit("not the compact layout of json.dumps")
lines = []
flatten(value, "$", lines)
open(sys.argv[2], "w", encoding="utf-8").write("\n".join(lines) + "\n")
)PY";

std::vector<std::string> python_listing(const std::filesystem::path& json_file)
{
    const auto directory = std::filesystem::path(VELMORA_BINARY_DIR) / "payload_json_python";
    std::filesystem::create_directories(directory);
    const auto script = directory / "flatten.py";
    const auto output = directory / (json_file.stem().string() + ".txt");
    std::ofstream(script) << python_flattener;
    std::filesystem::remove(output);
    const std::string command
        = "/usr/bin/python3 '" + script.string() + "' '" + json_file.string() + "' '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) return { "python3 refused " + json_file.string() };
    std::vector<std::string> lines;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The front end's tests read these files; they are rewritten with VELMORA_UPDATE_FIXTURES=1.
void check_golden(const std::string& file_name, const std::string& written)
{
    const auto path = fixture_directory / file_name;
    if (std::getenv("VELMORA_UPDATE_FIXTURES") != nullptr) {
        std::filesystem::create_directories(fixture_directory);
        std::ofstream(path, std::ios::binary) << written;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; run with VELMORA_UPDATE_FIXTURES=1";
    EXPECT_EQ(read_file(path), written) << file_name << " differs from what the writer produces";
}

template <typename T> void check_against_python(const std::string& file_name, const T& value)
{
    const auto expected = flatten(value);
    const auto actual = python_listing(fixture_directory / file_name);
    ASSERT_EQ(actual.size(), expected.size()) << file_name;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << file_name;
}

// ---------------------------------------------------------------------------------------------

TEST(PayloadGoldens, WriterOutputMatchesFixturesAndPython)
{
    struct Golden {
        std::string file;
        std::string text;
        std::vector<std::string> listing;
    };
    const Golden goldens[] = {
        { "snapshot.json", app_snapshot_json(full_snapshot()), flatten(full_snapshot()) },
        { "snapshot-empty.json", app_snapshot_json(empty_snapshot()), flatten(empty_snapshot()) },
        { "snapshot-unmeasured-lease.json", app_snapshot_json(unmeasured_lease_snapshot()),
            flatten(unmeasured_lease_snapshot()) },
        { "clipboard-pulse.json", clipboard_pulse_json(sample_clipboard_pulse()),
            flatten(sample_clipboard_pulse()) },
        { "connection-pulse.json", connection_pulse_json(sample_connection_pulse()),
            flatten(sample_connection_pulse()) },
        { "video-frame.json", video_frame_json(sample_video_frame()), flatten(sample_video_frame()) },
        { "cursor.json", remote_cursor_json(sample_cursor()), flatten(sample_cursor()) },
    };
    for (const auto& golden : goldens) {
        check_golden(golden.file, golden.text);
        const auto actual = python_listing(fixture_directory / golden.file);
        ASSERT_EQ(actual.size(), golden.listing.size()) << golden.file;
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(actual[i], golden.listing[i]) << golden.file;
    }
}

// Fragments the front end relies on, checked as text.
TEST(PayloadJson, EdgeCasesAsText)
{
    const std::string full = app_snapshot_json(full_snapshot());
    const std::string empty = app_snapshot_json(empty_snapshot());
    const std::string unmeasured = app_snapshot_json(unmeasured_lease_snapshot());
    struct Row {
        const std::string* text;
        std::string fragment;
        const char* reason;
    };
    const Row rows[] = {
        { &empty, "\"group\":null", "no group is written as null, not left out" },
        { &empty, "\"peerConnectionPaths\":{}", "no peers is an empty object" },
        { &empty, "\"nearbyDevices\":[],\"nearbyGroups\":[],\"pendingRequests\":[]",
            "empty lists are written" },
        { &empty, "\"videoLease\":null,\"lastError\":null", "absent runtime values are null" },
        { &empty, "\"lastVideoFrameAtMs\":null,\"relayStatus\":\"disabled\",\"relayError\":null",
            "before any frame" },
        { &full, "\"online\":true,\"lastSeenMs\":16000", "16.000 s ago is still online" },
        { &full, "\"online\":false,\"lastSeenMs\":16001", "16.001 s ago is offline" },
        { &full, "\"latencyMs\":null,\"groupId\":null,\"groupName\":null",
            "unmeasured and groupless nearby device" },
        { &full, "\"addresses\":[\"fe80::1c2d:3e4f:40001\"]", "IPv6 address without brackets" },
        { &full, "\"receivedAt\":\"2025-03-04T05:06:07Z\"", "a whole second has no fraction" },
        { &full, "\"expiresAt\":\"2025-03-04T05:07:07.500Z\"", "milliseconds as three digits" },
        { &full, "\"requestedGroupName\":null", "absent request value is null" },
        { &full, "\"fps\":29.97,\"latencyMs\":48", "measured lease" },
        { &full, "\"inputEventsSent\":18446744073709551615", "u64 written whole" },
        { &full, "\"status\":\"permission-needed\"", "capability status by its front-end name" },
        { &full, "\"Allow \\\"Velmora\\\" to control this computer.\"", "quotes escaped" },
        { &full, "\"name\":\"会議室\"", "UTF-8 written as it is" },
        { &unmeasured, "\"fps\":null,\"latencyMs\":null", "a non-finite fps is null" },
        { &unmeasured, "\"layout\":[", "group without policy omits internet" },
        { &unmeasured, "\"removed\":[{", "group with removals writes them" },
    };
    for (const auto& row : rows) {
        EXPECT_NE(row.text->find(row.fragment), std::string::npos) << row.reason << "\n" << *row.text;
    }
    EXPECT_EQ(unmeasured.find("\"internet\""), std::string::npos)
        << "the group's own form leaves internet out";
    EXPECT_TRUE(empty.starts_with("{\"permissionsReady\":false,\"device\":{\"id\":"));
    EXPECT_TRUE(empty.ends_with(",\"needsGroupName\":true}"));
}

TEST(PayloadJson, EventsAsText)
{
    EXPECT_EQ(connection_pulse_json(sample_connection_pulse()),
        "{\"peerDeviceId\":\"a1b2c3d4e5f60718293a4b5c\",\"peerName\":\"Büro-Laptop\",\"direction\":"
        "\"left\"}");
    EXPECT_EQ(remote_cursor_json(sample_cursor()),
        "{\"leaseId\":\"7c9e6679-7425-40de-944b-e07fc1f90ae7\",\"x\":0.5,\"y\":0.25,\"visible\":true}");
    EXPECT_EQ(remote_cursor_json({ "l", std::numeric_limits<double>::infinity(), -0.0, false }),
        "{\"leaseId\":\"l\",\"x\":null,\"y\":-0.0,\"visible\":false}")
        << "non-finite written as null";
    EXPECT_EQ(clipboard_pulse_json({ "d", "n", ScreenEdge::BottomLeft, {} }),
        "{\"originDeviceId\":\"d\",\"originName\":\"n\",\"direction\":\"bottom-left\",\"formats\":[]}");
    const std::string frame = video_frame_json(sample_video_frame());
    EXPECT_NE(frame.find("\"frameId\":1,\"capturedAtMs\":1741064800123,\"width\":1920,\"height\":1080"),
        std::string::npos);
    EXPECT_NE(frame.find("\"jpegBase64\":\"/9j/4AAQSkZJRgAB+/+//9k=\""), std::string::npos) << frame;

    std::string appended = "prefix";
    write_remote_cursor_json(sample_cursor(), appended);
    EXPECT_TRUE(appended.starts_with("prefix{\"leaseId\"")) << "the writers append";
}

TEST(DateTimeText, WrittenForms)
{
    struct Row {
        DateTime at;
        std::string text;
        const char* reason;
    };
    const Row rows[] = {
        { { 1'741'064'767, 0 }, "2025-03-04T05:06:07Z", "whole second" },
        { { 1'741'064'767, 500'000'000 }, "2025-03-04T05:06:07.500Z", "milliseconds keep three digits" },
        { { 1'741'064'767, 123'456'000 }, "2025-03-04T05:06:07.123456Z", "microseconds as six digits" },
        { { 1'741'064'767, 123'456'789 }, "2025-03-04T05:06:07.123456789Z", "nanoseconds as nine digits" },
        { { 1'741'064'767, 1 }, "2025-03-04T05:06:07.000000001Z", "one nanosecond" },
        { { 0, 0 }, "1970-01-01T00:00:00Z", "the epoch" },
        { { -1, 0 }, "1969-12-31T23:59:59Z", "one second before the epoch" },
        { { 951'782'400, 0 }, "2000-02-29T00:00:00Z", "leap day" },
        { { -62'167'219'200, 0 }, "0000-01-01T00:00:00Z", "first instant of year 0000" },
        { { 253'402'300'799, 999'999'999 }, "9999-12-31T23:59:59.999999999Z", "last instant of year 9999" },
        { { -62'167'219'201, 0 }, "-0001-12-31T23:59:59Z", "year before 0000 keeps its sign" },
        { { 253'402'300'800, 0 }, "+10000-01-01T00:00:00Z", "year after 9999 keeps its sign" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(rfc3339_text(row.at), row.text) << row.reason;
    // The ends of the range write something without overflowing.
    EXPECT_TRUE(rfc3339_text({ std::numeric_limits<std::int64_t>::min(), 0 }).starts_with("-"));
    EXPECT_TRUE(rfc3339_text({ std::numeric_limits<std::int64_t>::max(), 999'999'999 }).starts_with("+"));
    EXPECT_EQ(DateTime::from_system_time(std::chrono::system_clock::time_point {} - 1500ms),
        (DateTime { -2, 500'000'000 }));
}

} // namespace
} // namespace velmora::model
