// The readable JSON view of messages, and the velmora-wire tool built on it.

#include "protocol/wire/wire_json.hpp"
#include "protocol/wire/wire_message.hpp"
#include "protocol/wire/wire_message_json.hpp"
#include "wire_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace velmora::protocol {
namespace {

using testing::hex;
using testing::unhex;

const std::string probe_hex = "81ae566964656f5061746850726f626581a870726f62655f6964a26162";

TEST(WireMessageJson, ShowsAMessageAsJson)
{
    model::DatagramPayload payload;
    payload.sequence = 7;
    payload.event = model::RemoteInput { model::KeyInput { model::Key::unknown(124), true } };
    auto text = wire_message_to_json_text(*encode_wire_message(payload));
    ASSERT_TRUE(text.has_value());
    const auto json = nlohmann::ordered_json::parse(*text);
    EXPECT_EQ(json["Realtime"]["sequence"], 7);
    EXPECT_EQ(json["Realtime"]["session_id"].size(), 16u);
    EXPECT_EQ(json["Realtime"]["event"]["Input"]["Key"]["key"]["Unknown"], 124);
    EXPECT_EQ(json["Realtime"]["event"]["Input"]["Key"]["down"], true);

    auto probe = wire_message_to_json_text(unhex(probe_hex));
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(*probe, "{\n  \"VideoPathProbe\": {\n    \"probe_id\": \"ab\"\n  }\n}");
}

TEST(WireMessageJson, ReportsTheDecodeError)
{
    auto text = wire_message_to_json_text(unhex("81a450696e67c0"));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().kind, DecodeErrorKind::InvalidType);
    EXPECT_EQ(text.error().message, "invalid type: unit value, expected struct variant WireMessage::Ping");
}

TEST(WireMessageJson, ReadsAViewInAnyOrderAndWritesCanonically)
{
    auto shown = wire_message_from_json_text(R"({"VideoPathProbe":{"probe_id":"ab"}})");
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(hex(*shown), probe_hex);
    // JSON object keys are always text, so a kind or field given by position is a name that
    // names nothing: refused, not misread.
    auto positional = wire_message_from_json_text(R"({"9":{"0":"ab"}})");
    ASSERT_FALSE(positional.has_value());
    EXPECT_EQ(positional.error().chain_text(),
        "the JSON does not describe a message: unknown variant `9`, expected one of `JoinRequest`, "
        "`JoinDecision`, `GroupSync`, `MemberLeft`, `Clipboard`, `LeaseProposal`, `LeaseGranted`, "
        "`LeaseRevoked`, `VideoStreamRequest`, `VideoPathProbe`, `VideoPathReady`, `VideoStreamStart`, "
        "`VideoFrame`, `Realtime`, `Ping`, `Pong`");

    auto reordered = wire_message_from_json_text(
        R"({"Ping":{"sharing_paused":true,"sent_at_ms":5,"displays":[{"primary":true,"id":"d","name":"n",
            "offsetX":-1,"offsetY":0,"width":1920,"height":1080}]}})");
    ASSERT_TRUE(reordered.has_value());
    auto decoded = decode_wire_message(*reordered);
    ASSERT_TRUE(decoded.has_value());
    const auto& ping = std::get<PingMessage>(*decoded);
    EXPECT_EQ(ping.displays.at(0).offsetX, -1);
    EXPECT_EQ(ping.sharing_paused, true);
    EXPECT_EQ(hex(*reordered).substr(0, 4), "81a4");
}

TEST(WireMessageJson, RefusesWhatIsNotAMessage)
{
    EXPECT_EQ(wire_message_from_json_text("{").error().chain_text(), "the input is not valid JSON");
    EXPECT_EQ(wire_message_from_json_text(R"({"Ping":{"sent_at_ms":1.5}})").error().chain_text(),
        "the JSON does not describe a message: invalid type: floating point `1.5`, expected u64");
}

// A frame of 512 KiB is about 6 MB of text: it is handed out in pieces, never whole.
TEST(WireMessageJson, StreamsALargeMessageInPieces)
{
    VideoFrameMessage frame;
    frame.lease_id = "lease";
    frame.jpeg.assign(512u << 10, 0xff);
    auto bytes = encode_wire_message(WireMessage { frame });
    ASSERT_TRUE(bytes.has_value());
    std::size_t pieces = 0;
    std::size_t largest = 0;
    std::string text;
    auto written = write_wire_message_json_text(*bytes, [&](std::string_view piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        text += piece;
    });
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_GT(pieces, 50u);
    EXPECT_LT(largest, 128u * 1024);
    const auto json = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(json["VideoFrame"]["jpeg"].size(), 512u << 10);
    EXPECT_EQ(json["VideoFrame"]["lease_id"], "lease");
}

// The view is nested no deeper than the reader allows before anything recurses over it.
TEST(WireMessageJson, AViewNestedBeyondTheDepthLimitIsRefusedUnparsed)
{
    auto nested = [](std::size_t depth) {
        return R"({"Ping":{"sent_at_ms":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    };
    struct Case {
        const char* reason;
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        { "100,000 levels", nested(100'000), "the JSON does not describe a message: depth limit exceeded" },
        { "one level over the budget", nested(1022),
            "the JSON does not describe a message: depth limit exceeded" },
        { "within it the reader speaks", nested(1021),
            "the JSON does not describe a message: wrong msgpack marker fixarray" },
        { "brackets inside a string do not count",
            R"({"VideoPathProbe":{"probe_id":")" + std::string(5000, '[') + "\\\"" + R"("}})", "" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        auto encoded = wire_message_from_json_text(row.input);
        if (row.error.empty()) {
            EXPECT_TRUE(encoded.has_value()) << encoded.error().chain_text();
        } else {
            ASSERT_FALSE(encoded.has_value());
            EXPECT_EQ(encoded.error().chain_text(), row.error);
        }
    }
    EXPECT_EQ(json_text_nesting(R"([{"a": "]]\"[["}, [[]]])"), 3u);
}

// The command itself, when the build made it.
TEST(VelmoraWireTool, DecodesAndEncodes)
{
#ifdef _WIN32
    // cmd.exe takes only double quotes, and strips the outer pair of a line that starts with one.
    const auto tool
        = std::filesystem::absolute(std::filesystem::path(VELMORA_BINARY_DIR) / "tools" / "velmora-wire.exe")
              .make_preferred();
    const std::string quote = "\"";
    const std::string line_quote = "\"";
#else
    const auto tool = std::filesystem::path(VELMORA_BINARY_DIR) / "tools" / "velmora-wire";
    const std::string quote = "'";
    const std::string line_quote;
#endif
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "velmora-wire is not built";
    const auto directory = tool.parent_path().parent_path() / "velmora_wire_tool_test";
    std::filesystem::create_directories(directory);
    const auto input = directory / "message.hex";
    const auto json = directory / "message.json";
    const auto again = directory / "again.hex";
    const auto errors = directory / "errors.txt";
    std::ofstream(input) << probe_hex << '\n';
    auto run = [&](const std::string& arguments, const std::filesystem::path& from,
                   const std::filesystem::path& to) {
        const std::string command = line_quote + quote + tool.string() + quote + " " + arguments + " < "
            + quote + from.string() + quote + " > " + quote + to.string() + quote + " 2> " + quote
            + errors.string() + quote + line_quote;
        return std::system(command.c_str());
    };
    auto read = [](const std::filesystem::path& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    };
    ASSERT_EQ(run("decode --hex", input, json), 0) << read(errors);
    EXPECT_EQ(read(json), "{\n  \"VideoPathProbe\": {\n    \"probe_id\": \"ab\"\n  }\n}\n");
    ASSERT_EQ(run("encode --hex", json, again), 0) << read(errors);
    EXPECT_EQ(read(again), probe_hex + "\n");

    std::ofstream(input) << "81a450696e67c0";
    EXPECT_NE(run("decode --hex", input, json), 0);
    EXPECT_EQ(read(errors),
        "decode error (invalid type): invalid type: unit value, expected struct variant WireMessage::Ping\n");
}

} // namespace
} // namespace velmora::protocol
