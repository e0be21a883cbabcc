// Typed JSON read and write of a large group against nlohmann-json's untyped parse and dump of
// the same text, in the same run.

#include "model/group_state.hpp"
#include "model/group_state_json.hpp"
#include "model/json/json_codec.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using namespace velmora::model;

// 256 members with a node and a monitor each, a policy and 1,024 removed members: the largest
// group a peer may send, as the state file holds it (pretty layout).
const std::string& large_group_text()
{
    static const std::string text = [] {
        GroupState group;
        group.id = "0b9f3c4e-5d6a-4b7c-8d9e-0f1a2b3c4d5e";
        group.name = "Northern Passage";
        group.revision = 4711;
        for (int i = 0; i < 256; ++i) {
            std::string id = "66687aadf862bd776c8f" + std::to_string(1000 + i);
            group.members.push_back(GroupMember { id, "Desk computer " + std::to_string(i), Platform::Windows,
                "3q2-7wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" + std::to_string(1000 + i), i % 2 == 0, false,
                1700000000000 + i });
            group.layout.push_back(
                LayoutNode { id, static_cast<double>(i % 5), static_cast<double>(i / 5 % 5), 1.0, 1.0,
                    { DisplayInfo { "display-1", "Main display", 0, 0, 2560, 1440, true } } });
        }
        group.internet = GroupInternetPolicy { true, false, 1700000000000, "66687aadf862bd776c8fc18b" };
        for (int i = 0; i < 1024; ++i)
            group.removed.push_back(
                RemovedMember { "Zm9yZ290dGVuLWtleS1mb3Itdm1lbW9yYS1iZW5jaG1hcmst" + std::to_string(1000 + i),
                    1690000000000 + static_cast<std::uint64_t>(i) });
        return to_json_text(group, JsonLayout::indented());
    }();
    return text;
}

void json_group_state(benchmark::State& state)
{
    const std::string& text = large_group_text();
    std::string out;
    for (auto _ : state) {
        JsonReader reader(text);
        velmora::Result<GroupState> group = read_group_state_json(reader);
        if (!group) state.SkipWithError("read failed");
        out.clear();
        write_group_state_json(*group, out, JsonLayout::indented());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(json_group_state);

void json_group_state_baseline(benchmark::State& state)
{
    const std::string& text = large_group_text();
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(text);
        std::string out = value.dump(2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(json_group_state_baseline);

} // namespace
