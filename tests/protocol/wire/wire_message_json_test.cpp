// The readable JSON view of messages, and the velmora-wire tool built on it.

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

// The command itself, when the build made it.
TEST(VelmoraWireTool, DecodesAndEncodes)
{
    const auto tool = std::filesystem::path(VELMORA_BINARY_DIR) / "tools" / "velmora-wire";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "velmora-wire is not built";
    const auto directory = std::filesystem::path(VELMORA_BINARY_DIR) / "velmora_wire_tool_test";
    std::filesystem::create_directories(directory);
    const auto input = directory / "message.hex";
    const auto json = directory / "message.json";
    const auto again = directory / "again.hex";
    const auto errors = directory / "errors.txt";
    std::ofstream(input) << probe_hex << '\n';
    auto run = [&](const std::string& arguments, const std::filesystem::path& from,
                   const std::filesystem::path& to) {
        const std::string command = "'" + tool.string() + "' " + arguments + " < '" + from.string() + "' > '"
            + to.string() + "' 2> '" + errors.string() + "'";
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
