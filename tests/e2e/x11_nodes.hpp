#pragma once
// Test support: velmora-node processes on X servers of their own, one per namespace of a
// NamespaceLan, and the join that puts two of them in one group. The including file defines
// VELMORA_NODE_PROGRAM (through e2e_node.hpp).

#include "e2e_node.hpp"
#include "netns_harness.hpp"

#include <csignal>
#include <expected>
#include <string>
#include <vector>

namespace velmora::e2e {

// An Xvfb inside a node's namespace, on a display number it picks itself. Stopped with
// SIGTERM (so it removes its socket and lock file) when dropped; the harness kills it anyway
// with the namespace.
struct NodeDisplay {
    std::unique_ptr<NodeProcess> server;
    std::string name;

    NodeDisplay() = default;
    NodeDisplay(NodeDisplay&&) = default;
    ~NodeDisplay()
    {
        if (!server) return;
        ::kill(server->pid(), SIGTERM);
        if (!server->wait_exit(Milliseconds(3000))) server->kill();
    }
};

inline std::expected<NodeDisplay, std::string> start_display(
    NamespaceLan& lan, std::size_t index, const std::string& size = "1024x768x24")
{
    auto server = lan.spawn(
        index, { "Xvfb", "-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp", "-noreset" });
    if (!server) return std::unexpected(server.error());
    NodeDisplay display;
    display.server = std::move(*server);
    auto number = display.server->read_line(node_wait_limit);
    if (!number) return std::unexpected("Xvfb reported no display: " + display.server->stderr_text());
    display.name = ":" + *number;
    return display;
}

// One X client run to its end inside a node; its exit status, or nullopt when it did not end
// in time (it is killed then).
inline std::optional<int> run_x_client(
    NamespaceLan& lan, std::size_t index, const std::string& display, const std::vector<std::string>& argv)
{
    auto client = lan.spawn(index, argv, { { "DISPLAY", display } });
    if (!client) return std::nullopt;
    (*client)->close_input();
    return (*client)->wait_exit(node_wait_limit);
}

inline std::optional<nlohmann::json> group_of(Node& node)
{
    auto snapshot = node.snapshot();
    if (!snapshot || !(*snapshot)["group"].is_object()) return std::nullopt;
    return (*snapshot)["group"];
}

inline bool has_member(const nlohmann::json& group, const std::string& id)
{
    for (const nlohmann::json& member : group["members"])
        if (member["id"] == id) return true;
    return false;
}

// `requester` asks to join `approver`, which approves: one group of the two, its members in
// contact. The request rotates the requester's device key, so its id is read again from its
// snapshot. The error says which step failed.
inline std::expected<void, std::string> join(Node& requester, Node& approver)
{
    using nlohmann::json;
    if (!requester.wait_for_peer(approver.id)) return std::unexpected("approver never seen");
    auto asked = requester.ask("request_join", { { "peerId", approver.id } });
    if (!asked || !asked->contains("ok"))
        return std::unexpected("request_join: " + asked.value_or(json()).dump());
    auto notice = approver.wait_for_event("notification", 1,
        [](const json& line) { return line.value("title", "") == "Velmora connection request"; });
    if (!notice) return std::unexpected("no connection request on the approver");
    auto snapshot = approver.snapshot();
    if (!snapshot || (*snapshot)["pendingRequests"].size() != 1)
        return std::unexpected("pending requests: " + snapshot.value_or(json()).dump());
    const std::string request_id = (*snapshot)["pendingRequests"][0]["id"];
    auto answered = approver.ask("respond_to_join", { { "requestId", request_id }, { "approved", true } });
    if (!answered || !answered->contains("ok"))
        return std::unexpected("respond_to_join: " + answered.value_or(json()).dump());

    const auto deadline = Clock::now() + node_wait_limit;
    for (;;) {
        auto requester_snapshot = requester.snapshot();
        if (requester_snapshot) requester.id = (*requester_snapshot)["device"]["id"];
        auto mine = group_of(requester);
        auto theirs = group_of(approver);
        if (mine && theirs && (*mine)["id"] == (*theirs)["id"] && (*mine)["members"].size() == 2
            && has_member(*theirs, requester.id) && has_member(*mine, approver.id))
            break;
        if (Clock::now() >= deadline) return std::unexpected("the group did not form");
        std::this_thread::sleep_for(Milliseconds(50));
    }
    // Members are reached on the LAN once each has heard from the other.
    auto in_contact = [](const json& peer) { return peer.value("contact", false); };
    if (!requester.wait_for_peer(approver.id, node_wait_limit, in_contact)
        || !approver.wait_for_peer(requester.id, node_wait_limit, in_contact))
        return std::unexpected("the members are not in contact");
    return {};
}

} // namespace velmora::e2e
