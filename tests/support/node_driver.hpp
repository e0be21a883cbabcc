#pragma once
// Drives a running velmora-node over its control channel: JSON commands on standard input,
// answers (by request id) and event lines on standard output. Every read is bounded, so a silent
// node fails the test instead of stalling it; event lines read while waiting for something
// else are kept in `events`.

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::testing {

// A node's standard input and output, one line at a time.
class NodeLines {
public:
    virtual ~NodeLines() = default;
    virtual bool write_line(std::string_view line) = 0;
    // The next line without its end; nullopt at the end of output or after `limit`.
    virtual std::optional<std::string> read_line(std::chrono::milliseconds limit) = 0;
};

class NodeDriver {
public:
    using Json = nlohmann::json;
    using Milliseconds = std::chrono::milliseconds;
    using Wanted = std::function<bool(const Json&)>;

    static bool any(const Json&) { return true; }

    // No node yet: one comes by assignment.
    NodeDriver() = default;
    // `limit` bounds each wait of the driver that is given no limit of its own.
    explicit NodeDriver(NodeLines& lines, Milliseconds limit = std::chrono::seconds(15))
        : m_lines(&lines)
        , m_limit(limit)
    {
    }

    // As the ready line gives them.
    std::string id;
    std::string public_key; // base64url
    int tcp_port = 0;
    int udp_port = 0;
    // Every event line read so far, in order.
    std::vector<Json> events;

    // Reads until the ready line and takes the node's identity from it; false when none came.
    bool read_ready()
    {
        const auto deadline = std::chrono::steady_clock::now() + m_limit;
        for (;;) {
            auto left = left_until(deadline);
            auto line = left.count() > 0 ? m_lines->read_line(left) : std::nullopt;
            if (!line) return false;
            if (line->find("\"ready\"") == std::string::npos) continue;
            Json value = Json::parse(*line, nullptr, false);
            if (!value.is_object()) return false;
            id = value.value("deviceId", "");
            public_key = value.value("publicKey", "");
            tcp_port = value.value("tcpPort", 0);
            udp_port = value.value("udpPort", 0);
            return true;
        }
    }

    // Sends a command without waiting for its answer; its request id.
    int send(const std::string& command, Json args = Json::object())
    {
        const int request = m_next_request++;
        m_lines->write_line(
            Json({ { "id", request }, { "cmd", command }, { "args", std::move(args) } }).dump());
        return request;
    }

    // One line, kept when it is an event; nullopt on timeout or end of output.
    std::optional<Json> read_one(Milliseconds limit)
    {
        auto line = m_lines->read_line(limit);
        if (!line) return std::nullopt;
        Json value = Json::parse(*line, nullptr, false);
        if (value.is_object() && value.contains("event")) events.push_back(value);
        return value;
    }

    // The answer to one command; events in between are kept.
    std::optional<Json> ask(const std::string& command, Json args = Json::object())
    {
        return answer_to(send(command, std::move(args)));
    }
    std::optional<Json> answer_to(int request)
    {
        const auto deadline = std::chrono::steady_clock::now() + m_limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto value = read_one(left_until(deadline));
            if (!value) return std::nullopt;
            if (value->is_object() && value->value("id", Json()) == request) return value;
        }
        return std::nullopt;
    }
    // The "ok" part of the answer; nullopt when the command failed or got no answer.
    std::optional<Json> ask_ok(const std::string& command, Json args = Json::object())
    {
        auto answer = ask(command, std::move(args));
        if (!answer || !answer->is_object() || !answer->contains("ok")) return std::nullopt;
        return (*answer)["ok"];
    }

    // Reads until a line satisfies `wanted` (that line) or the limit passes.
    std::optional<Json> read_until(const Wanted& wanted, std::optional<Milliseconds> limit = std::nullopt)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit.value_or(m_limit);
        for (;;) {
            auto left = left_until(deadline);
            auto value = left.count() > 0 ? read_one(left) : std::nullopt;
            if (!value) return std::nullopt;
            if (!value->is_discarded() && wanted(*value)) return value;
        }
    }

    // Events named `name` (and matching `wanted`) seen so far.
    std::size_t count_events(const std::string& name, const Wanted& wanted = any) const
    {
        std::size_t count = 0;
        for (const Json& event : events)
            if (event.value("event", "") == name && wanted(event)) ++count;
        return count;
    }

    // Reads until the `nth` (counted from 1) event named `name` matching `wanted` has been
    // seen; that event, or nullopt when the limit passes first.
    std::optional<Json> wait_for_event(const std::string& name, std::size_t nth, const Wanted& wanted = any,
        std::optional<Milliseconds> limit = std::nullopt)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit.value_or(m_limit);
        for (;;) {
            std::size_t seen = 0;
            for (const Json& event : events)
                if (event.value("event", "") == name && wanted(event) && ++seen == nth) return event;
            auto left = left_until(deadline);
            if (left.count() <= 0 || !read_one(left)) return std::nullopt;
        }
    }

    // Asks `command` again until `wanted` holds for its "ok" part or the limit passes.
    bool wait_for(
        const std::string& command, const Wanted& wanted, std::optional<Milliseconds> limit = std::nullopt)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit.value_or(m_limit);
        for (;;) {
            if (auto ok = ask_ok(command); ok && wanted(*ok)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(Milliseconds(20));
        }
    }

    std::optional<Json> snapshot() { return ask_ok("get_snapshot"); }

    std::optional<Json> lan_peer(const std::string& peer_id)
    {
        auto peers = ask_ok("node_lan_peers");
        if (!peers) return std::nullopt;
        for (const Json& peer : *peers)
            if (peer["id"] == peer_id) return peer;
        return std::nullopt;
    }

    // Asks for the LAN table until `peer_id` is in it (and `wanted` holds) or the limit passes.
    std::optional<Json> wait_for_peer(const std::string& peer_id,
        std::optional<Milliseconds> limit = std::nullopt, const Wanted& wanted = any)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit.value_or(m_limit);
        for (;;) {
            if (auto peer = lan_peer(peer_id); peer && wanted(*peer)) return peer;
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(Milliseconds(20));
        }
    }

private:
    static Milliseconds left_until(std::chrono::steady_clock::time_point deadline)
    {
        return std::max(Milliseconds(0),
            std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now()));
    }

    NodeLines* m_lines = nullptr;
    Milliseconds m_limit { std::chrono::seconds(15) };
    int m_next_request = 1;
};

} // namespace velmora::testing
