// The fuzz target's seed corpus: golden messages, one or more of every kind, each in its
// canonical form. Kept valid as bodies change, so the fuzzer starts from real messages.

#include "protocol/wire/wire_message.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace velmora::protocol {
namespace {

TEST(WireSeedCorpus, EveryKindIsThereAndCanonical)
{
    const auto directory = std::filesystem::path(VELMORA_SOURCE_DIR) / "fuzz" / "corpus" / "wire_message";
    std::set<std::size_t> kinds;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>() };
        auto message = decode_wire_message(bytes);
        ASSERT_TRUE(message.has_value()) << message.error().message();
        EXPECT_EQ(*encode_wire_message(*message), bytes);
        kinds.insert(message->index());
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<WireMessage>);
}

} // namespace
} // namespace velmora::protocol
