// The writer against an independent peer: Python's json module reads our compact text and writes
// it again with separators=(',', ':') and with indent=2 (ensure_ascii=False); both must equal
// our two layouts byte for byte, and our reader must give the generated record back.

#include "base/random.hpp"
#include "model/group_state.hpp"
#include "model/json/json_codec.hpp"
#include "model/settings.hpp"
#include "python_oracle.hpp"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::model {
namespace {

// Generates records whose texts exercise escapes, non-ASCII text, every integer range and
// doubles in the range where Python's repr and our float text agree ([1e-4, 1e16)).
class RecordGenerator {
public:
    explicit RecordGenerator(std::uint64_t seed)
        : m_random(seed)
    {
    }

    std::uint64_t below(std::uint64_t bound) { return random_below(m_random, bound); }
    bool coin() { return below(2) == 1; }

    std::string text()
    {
        static const std::vector<std::string> pieces = {
            "a",
            "Z",
            "0",
            " ",
            "\"",
            "\\",
            "/",
            "\b",
            "\f",
            "\n",
            "\r",
            "\t",
            std::string(1, '\0'),
            "\x01",
            "\x1f",
            "\x7f",
            "\xc3\xa9",
            "\xe2\x82\xac",
            "\xf0\x9f\x98\x80",
            "\xe2\x80\xa8",
            "\xef\xbb\xbf",
            "Desk",
            "{",
            "]",
            ":",
        };
        std::string out;
        for (std::uint64_t i = 0, n = below(10); i < n; ++i)
            out += pieces[below(pieces.size())];
        return out;
    }

    double number()
    {
        switch (below(4)) {
        case 0:
            return static_cast<double>(static_cast<std::int64_t>(below(11)) - 5);
        case 1:
            return static_cast<double>(static_cast<std::int64_t>(below(81)) - 40) / 8.0;
        default: {
            double fraction = static_cast<double>(random_u64(m_random) >> 11) / 9007199254740992.0;
            double value = fraction * std::pow(10.0, static_cast<double>(below(19)) - 3.0);
            if (value != 0.0 && (value < 1e-4 || value >= 1e16)) value = 0.5;
            return coin() ? -value : value;
        }
        }
    }

    Platform platform() { return static_cast<Platform>(below(4)); }

    GroupMember member()
    {
        GroupMember member { text(), text(), platform(), text(), coin(), coin(), std::nullopt };
        if (coin()) member.lastSeenMs = random_u64(m_random);
        return member;
    }

    DisplayInfo display()
    {
        return DisplayInfo { text(), text(),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(random_u64(m_random))),
            static_cast<std::int32_t>(below(7)) - 3, static_cast<std::uint32_t>(random_u64(m_random)),
            static_cast<std::uint32_t>(below(5000)), coin() };
    }

    LayoutNode node()
    {
        LayoutNode node { text(), number(), number(), number(), number(), {} };
        for (std::uint64_t i = 0, n = below(4); i < n; ++i)
            node.displays.push_back(display());
        return node;
    }

    GroupState group()
    {
        GroupState group;
        group.id = text();
        group.name = text();
        group.revision = coin() ? random_u64(m_random) : below(1000);
        for (std::uint64_t i = 0, n = below(5); i < n; ++i)
            group.members.push_back(member());
        for (std::uint64_t i = 0, n = below(4); i < n; ++i)
            group.layout.push_back(node());
        if (coin()) group.internet = GroupInternetPolicy { coin(), coin(), random_u64(m_random), text() };
        for (std::uint64_t i = 0, n = below(3); i < n; ++i)
            group.removed.push_back(RemovedMember { text(), random_u64(m_random) });
        return group;
    }

    AppSettings settings()
    {
        AppSettings settings;
        settings.inputEnabled = coin();
        settings.sharingPaused = coin();
        settings.remoteViewEnabled = coin();
        settings.showClipboardPulse = coin();
        settings.videoQuality = static_cast<VideoQuality>(below(3));
        settings.internetVideoEnabled = coin();
        settings.relayUrl = text();
        return settings;
    }

private:
    SeededRandom m_random;
};

// Python's two layouts of each input line, each output prefixed with its byte length.
constexpr std::string_view python_layouts = R"(
import json, sys
out = sys.stdout.buffer
for line in sys.stdin.buffer.read().split(b"\n"):
    if not line:
        continue
    value = json.loads(line.decode("utf-8"))
    for text in (json.dumps(value, separators=(",", ":"), ensure_ascii=False),
                 json.dumps(value, indent=2, ensure_ascii=False)):
        data = text.encode("utf-8")
        out.write(str(len(data)).encode() + b"\n" + data)
)";

std::vector<std::string> split_length_prefixed(std::string_view output)
{
    std::vector<std::string> texts;
    while (!output.empty()) {
        std::size_t newline = output.find('\n');
        std::size_t length = std::stoul(std::string(output.substr(0, newline)));
        texts.emplace_back(output.substr(newline + 1, length));
        output.remove_prefix(newline + 1 + length);
    }
    return texts;
}

template <typename T> void check_against_python(const std::vector<T>& records)
{
    if (!testing::system_python_available()) GTEST_SKIP() << "no system Python";
    std::string input;
    std::vector<std::string> compact;
    std::vector<std::string> pretty;
    for (const T& record : records) {
        compact.push_back(to_json_text(record, JsonLayout::compact()));
        pretty.push_back(to_json_text(record, JsonLayout::indented(0, "  ")));
        ASSERT_EQ(compact.back().find('\n'), std::string::npos);
        input += compact.back() + "\n";
    }
    std::optional<std::string> output = testing::run_system_python(python_layouts, input);
    ASSERT_TRUE(output) << "python failed";
    std::vector<std::string> texts = split_length_prefixed(*output);
    ASSERT_EQ(texts.size(), 2 * records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(compact[i], texts[2 * i]) << "record " << i;
        EXPECT_EQ(pretty[i], texts[2 * i + 1]) << "record " << i;
        Result<T> from_compact = read_json_document<T>(compact[i]);
        Result<T> from_pretty = read_json_document<T>(pretty[i]);
        ASSERT_TRUE(from_compact) << from_compact.error().message();
        ASSERT_TRUE(from_pretty) << from_pretty.error().message();
        EXPECT_TRUE(*from_compact == records[i]) << "record " << i;
        EXPECT_TRUE(*from_pretty == records[i]) << "record " << i;
    }
}

TEST(JsonPythonOracleTest, GroupStatesMatchPythonLayouts)
{
    RecordGenerator generator(0x5eed);
    std::vector<GroupState> groups;
    for (int i = 0; i < 300; ++i)
        groups.push_back(generator.group());
    check_against_python(groups);
}

TEST(JsonPythonOracleTest, SettingsMatchPythonLayouts)
{
    RecordGenerator generator(42);
    std::vector<AppSettings> settings;
    for (int i = 0; i < 100; ++i)
        settings.push_back(generator.settings());
    check_against_python(settings);
}

} // namespace
} // namespace velmora::model
