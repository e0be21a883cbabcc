// Generated messages of every kind: they read back equal, their bytes are canonical, and an
// independent MessagePack implementation (Debian's python3-msgpack) agrees byte for byte.

#include "protocol/wire/wire_json.hpp"
#include "protocol/wire/wire_message.hpp"
#include "protocol/wire/wire_message_json.hpp"
#include "wire_test_support.hpp"
#include "wire_value_generator.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace velmora::protocol {
namespace {

constexpr std::uint64_t seed = 20261215;
constexpr int messages_per_kind = 40;

// Debian's own interpreter, which has python3-msgpack (a python3 found on PATH may not).
constexpr const char* debian_python = "/usr/bin/python3";

std::vector<WireMessage> generated_messages()
{
    testing::ValueGenerator generator(seed);
    std::vector<WireMessage> messages;
    for (int round = 0; round < messages_per_kind; ++round) {
        for (std::size_t kind = 0; kind < std::variant_size_v<WireMessage>; ++kind) {
            WireMessage message;
            // Draw until the wanted kind comes up, so every kind gets the same share.
            do {
                message = generator.make<WireMessage>();
            } while (message.index() != kind);
            messages.push_back(std::move(message));
        }
    }
    return messages;
}

TEST(WireGenerated, EveryKindReadsBackEqualAndCanonical)
{
    std::set<std::size_t> kinds;
    for (const WireMessage& message : generated_messages()) {
        kinds.insert(message.index());
        auto bytes = encode_wire_message(message);
        ASSERT_TRUE(bytes.has_value());
        auto decoded = decode_wire_message(*bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_TRUE(*decoded == message) << "kind " << message.index();
        auto again = encode_wire_message(*decoded);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *bytes);
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<WireMessage>);
}

// The streamed view is the tree's dump, piece for piece, for every kind of message.
TEST(WireGenerated, TheStreamedViewIsTheTreesDump)
{
    for (const WireMessage& message : generated_messages()) {
        auto bytes = encode_wire_message(message);
        ASSERT_TRUE(bytes.has_value());
        auto streamed = wire_message_to_json_text(*bytes);
        ASSERT_TRUE(streamed.has_value()) << streamed.error().message;
        EXPECT_EQ(*streamed, to_wire_json(message).dump(2, ' ', false, WireJson::error_handler_t::replace))
            << "kind " << message.index();
    }
}

TEST(WireGenerated, PythonMsgpackAgreesByteForByte)
{
    if (!std::filesystem::exists(debian_python)) GTEST_SKIP() << "Debian's python3 is not installed";
    const auto directory = std::filesystem::path(VELMORA_BINARY_DIR) / "wire_oracle";
    std::filesystem::create_directories(directory);
    const auto cases = directory / "cases.jsonl";
    const auto verdicts = directory / "verdicts.txt";
    const auto messages = generated_messages();
    {
        std::ofstream out(cases, std::ios::binary);
        for (const WireMessage& message : messages) {
            auto bytes = encode_wire_message(message);
            ASSERT_TRUE(bytes.has_value());
            WireJson line = WireJson::object();
            line["structure"] = to_wire_json(message);
            line["bytes"] = testing::hex(*bytes);
            out << line.dump() << '\n';
        }
    }
    const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/protocol/wire/msgpack_oracle.py";
    const std::string command = std::string(debian_python) + " '" + script + "' '" + cases.string() + "' '"
        + verdicts.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(verdicts);
    std::string verdict;
    std::size_t count = 0;
    while (std::getline(in, verdict)) {
        EXPECT_EQ(verdict, "ok") << "kind " << messages[count].index();
        ++count;
    }
    EXPECT_EQ(count, messages.size());
}

TEST(WireGenerated, MutatedMessagesFailCleanly)
{
    // A bounded, deterministic cousin of the fuzz target that runs with every test build:
    // flipped, cut and spliced canonical messages give a message or an error, never a crash.
    testing::ValueGenerator generator(seed + 1);
    const auto messages = generated_messages();
    std::size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        auto bytes = *encode_wire_message(messages[generator.below(messages.size())]);
        const auto edits = 1 + generator.below(4);
        for (std::uint64_t edit = 0; edit < edits && !bytes.empty(); ++edit) {
            testing::edit_at_random(bytes, generator, 4);
        }
        auto decoded = decode_wire_message_detailed(bytes);
        if (decoded) {
            ++accepted;
            // Whatever is accepted has a canonical form that reads back to the same value.
            auto canonical = encode_wire_message(*decoded);
            ASSERT_TRUE(canonical.has_value());
            auto again = decode_wire_message(*canonical);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(*encode_wire_message(*again), *canonical);
        } else {
            EXPECT_FALSE(decoded.error().message.empty());
        }
    }
    EXPECT_GT(accepted, 0u);
}

} // namespace
} // namespace velmora::protocol
