#pragma once
// Test support: one velmora-node inside a namespace of a NamespaceLan, driven by its JSON lines
// (testing::NodeDriver). The including test defines VELMORA_NODE_PROGRAM.

#include "netns_harness.hpp"

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>

namespace velmora::e2e {

using Clock = std::chrono::steady_clock;
inline constexpr Milliseconds node_wait_limit { 15000 };

// One node's process and its driver. The identity fields come from the ready line; `id` may be
// read again after a join rotates the key.
struct Node : testing::NodeDriver {
    Node() = default;
    explicit Node(std::unique_ptr<NodeProcess> started, Milliseconds limit = node_wait_limit)
        : NodeDriver(*started, limit)
        , process(std::move(started))
    {
    }

    std::unique_ptr<NodeProcess> process;
    Clock::time_point ready_at;

    // Closes standard input, as a test ends a node; the exit status, or nullopt when it has not
    // ended within `limit`.
    std::optional<int> stop(Milliseconds limit = node_wait_limit)
    {
        process->close_input();
        return process->wait_exit(limit);
    }
};

inline std::size_t occurrences(const std::string& text, std::string_view needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

inline std::size_t log_count(const Node& node, std::string_view needle)
{
    return occurrences(node.process->stderr_text(), needle);
}

// Polls a node's log until `needle` occurs `count` times; the bound only keeps a broken run
// from hanging.
inline bool wait_for_log(
    const Node& node, std::string_view needle, std::size_t count, Milliseconds limit = node_wait_limit)
{
    const auto deadline = Clock::now() + limit;
    while (log_count(node, needle) < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(Milliseconds(20));
    }
    return true;
}

// Reads and drops a node's output lines on a thread of its own while it lives, so that a node
// emitting a flood of events is never held up by a full pipe. The node is not asked anything
// meanwhile: its lines go here, not to `Node::events`.
class OutputDrain {
public:
    explicit OutputDrain(Node& node)
        : m_thread([this, &node] {
            while (!m_stop.load())
                if (node.process->read_line(Milliseconds(100))) ++m_lines;
        })
    {
    }
    ~OutputDrain()
    {
        m_stop = true;
        m_thread.join();
    }
    OutputDrain(const OutputDrain&) = delete;
    OutputDrain& operator=(const OutputDrain&) = delete;
    std::size_t lines() const { return m_lines.load(); }
    // Returns once no line came for `quiet`, or after `limit`; false when the node never went
    // quiet.
    bool wait_until_quiet(Milliseconds quiet, Milliseconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        std::size_t seen = lines();
        auto last_change = Clock::now();
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(Milliseconds(50));
            if (const std::size_t now = lines(); now != seen) {
                seen = now;
                last_change = Clock::now();
            } else if (Clock::now() - last_change >= quiet) {
                return true;
            }
        }
        return false;
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<std::size_t> m_lines { 0 };
    std::thread m_thread;
};

// Starts velmora-node with discovery in node `index`, its data in "data-<run>" of the node's
// directory, and reads its ready line. `launcher` runs in front of it and execs it ("prlimit
// --nofile=...").
inline std::expected<Node, std::string> start_node(NamespaceLan& lan, std::size_t index, std::string run,
    std::vector<std::string> extra = {}, std::map<std::string, std::string> environment = {},
    std::vector<std::string> launcher = {})
{
    std::vector<std::string> argv = std::move(launcher);
    argv.insert(argv.end(), { VELMORA_NODE_PROGRAM, "--discovery" });
    argv.insert(argv.end(), extra.begin(), extra.end());
    environment.emplace("VELMORA_DATA_DIR", lan.node(index).directory + "/data-" + run);
    environment.emplace("NO_COLOR", "1");
    environment.emplace("SPDLOG_LEVEL", "velmora_lib=debug");
    auto process = lan.spawn(index, argv, environment);
    if (!process) return std::unexpected(process.error());
    Node node(std::move(*process));
    if (!node.read_ready()) return std::unexpected("no ready line: " + node.process->stderr_text());
    node.ready_at = Clock::now();
    return node;
}

} // namespace velmora::e2e

// In a test body: the LAN or a skip with the reason; a started node or a failed assertion.
#define MAKE_LAN(options)                                                                                    \
    auto made = NamespaceLan::create(options);                                                               \
    if (!made) GTEST_SKIP() << made.error();                                                                 \
    NamespaceLan& lan = **made

#define START_NODE(name, ...)                                                                                \
    auto name##_started = start_node(__VA_ARGS__);                                                           \
    ASSERT_TRUE(name##_started) << name##_started.error();                                                   \
    Node& name = *name##_started
