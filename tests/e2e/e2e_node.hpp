#pragma once
// Test support: one velmora-node inside a namespace of a NamespaceLan, driven by its JSON lines.
// Every read is bounded; lines that are not the answer being waited for are kept in `events`.
// The including test defines VELMORA_NODE_PROGRAM.

#include "netns_harness.hpp"

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>

namespace velmora::e2e {

using Clock = std::chrono::steady_clock;
inline constexpr Milliseconds node_wait_limit { 15000 };

struct Node {
    std::unique_ptr<NodeProcess> process;
    std::string id;
    std::string public_key; // base64url, as the ready line gives it
    int tcp_port = 0;
    int udp_port = 0;
    Clock::time_point ready_at;
    int next_request = 1;
    // Every event line read so far, in order.
    std::vector<nlohmann::json> events;

    // One line, kept when it is an event; nullopt on timeout or end of output.
    std::optional<nlohmann::json> read_one(Milliseconds limit)
    {
        auto line = process->read_line(limit);
        if (!line) return std::nullopt;
        nlohmann::json value = nlohmann::json::parse(*line, nullptr, false);
        if (value.is_object() && value.contains("event")) events.push_back(value);
        return value;
    }

    // The answer to one command; events in between are kept.
    std::optional<nlohmann::json> ask(
        const std::string& command, nlohmann::json args = nlohmann::json::object())
    {
        int id = next_request++;
        process->write_line(
            nlohmann::json({ { "id", id }, { "cmd", command }, { "args", std::move(args) } }).dump());
        auto deadline = Clock::now() + node_wait_limit;
        while (Clock::now() < deadline) {
            auto value = read_one(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
            if (!value) return std::nullopt;
            if (value->is_object() && value->value("id", nlohmann::json()) == id) return value;
        }
        return std::nullopt;
    }

    // Events named `name` (and matching `wanted`) seen so far.
    std::size_t count_events(
        const std::string& name,
        const std::function<bool(const nlohmann::json&)>& wanted
        = [](const nlohmann::json&) { return true; }) const
    {
        std::size_t count = 0;
        for (const nlohmann::json& event : events)
            if (event.value("event", "") == name && wanted(event)) ++count;
        return count;
    }

    // Reads until the `nth` (counted from 1) event named `name` matching `wanted` has been
    // seen; that event, or nullopt when the limit passes first.
    std::optional<nlohmann::json> wait_for_event(
        const std::string& name, std::size_t nth,
        const std::function<bool(const nlohmann::json&)>& wanted = [](const nlohmann::json&) { return true; },
        Milliseconds limit = node_wait_limit)
    {
        auto deadline = Clock::now() + limit;
        for (;;) {
            std::size_t seen = 0;
            for (const nlohmann::json& event : events)
                if (event.value("event", "") == name && wanted(event) && ++seen == nth) return event;
            auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !read_one(left)) return std::nullopt;
        }
    }

    std::optional<nlohmann::json> lan_peer(const std::string& peer_id)
    {
        auto answer = ask("node_lan_peers");
        if (!answer || !answer->contains("ok")) return std::nullopt;
        for (const nlohmann::json& peer : (*answer)["ok"])
            if (peer["id"] == peer_id) return peer;
        return std::nullopt;
    }

    // Polls the table until `peer_id` is in it (and `wanted` holds) or the limit passes.
    std::optional<nlohmann::json> wait_for_peer(
        const std::string& peer_id, Milliseconds limit = node_wait_limit,
        const std::function<bool(const nlohmann::json&)>& wanted = [](const nlohmann::json&) { return true; })
    {
        auto deadline = Clock::now() + limit;
        for (;;) {
            if (auto peer = lan_peer(peer_id); peer && wanted(*peer)) return peer;
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(Milliseconds(20));
        }
    }

    std::optional<nlohmann::json> snapshot()
    {
        auto answer = ask("get_snapshot");
        if (!answer || !answer->contains("ok")) return std::nullopt;
        return (*answer)["ok"];
    }

    // Closes standard input, as a test ends a node; the exit status.
    std::optional<int> stop()
    {
        process->close_input();
        return process->wait_exit(node_wait_limit);
    }
};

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
    Node node { std::move(*process) };
    auto ready = node.process->read_until("\"ready\"", node_wait_limit);
    if (!ready) return std::unexpected("no ready line: " + node.process->stderr_text());
    node.ready_at = Clock::now();
    nlohmann::json value = nlohmann::json::parse(*ready);
    node.id = value["deviceId"];
    node.public_key = value.value("publicKey", "");
    node.tcp_port = value["tcpPort"];
    node.udp_port = value["udpPort"];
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
