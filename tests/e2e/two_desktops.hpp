#pragma once
// Test support: two desktops on one desk. Nodes 0 (A) and 1 (B) of a NamespaceLan each get an
// Xvfb and openbox (DeskPair); TwoDesktops adds a velmora-node with X11 input on each, the nodes
// forming one group with B right of A. `a_desk` and `b_desk` are the person's own X clients on
// the two displays.

#include "support/eventually.hpp"
#include "x11_nodes.hpp"
#include "x_desk.hpp"

#include <map>

namespace velmora::e2e {

inline constexpr Milliseconds desk_step_limit { 5000 };

using velmora::testing::eventually;

// Places B's computer right of A's, level with it, and waits until both nodes hold that layout.
inline std::expected<void, std::string> place_right_of(Node& a, Node& b)
{
    using nlohmann::json;
    auto group = group_of(a);
    if (!group) return std::unexpected("no group on A");
    json layout = (*group)["layout"];
    const json* left = nullptr;
    for (const json& node : layout)
        if (node["deviceId"] == a.id) left = &node;
    if (!left) return std::unexpected("A is not in the layout: " + layout.dump());
    const double x = (*left)["x"].get<double>() + (*left)["width"].get<double>();
    const double y = (*left)["y"];
    for (json& node : layout)
        if (node["deviceId"] == b.id) {
            node["x"] = x;
            node["y"] = y;
        }
    auto answer = a.ask("update_layout", { { "layout", layout } });
    if (!answer || !answer->contains("ok"))
        return std::unexpected("update_layout: " + answer.value_or(json()).dump());
    for (Node* node : { &a, &b }) {
        if (!eventually(
                [&] {
                    auto now = group_of(*node);
                    return now && (*now)["layout"] == layout;
                },
                desk_step_limit))
            return std::unexpected("the layout did not reach every node");
    }
    return {};
}

// The person's X client on node `index`'s display, connected from inside the node, where the
// display's number names that node's server and no other.
inline std::expected<XDesk, std::string> open_desk(
    NamespaceLan& lan, std::size_t index, const std::string& display)
{
    std::expected<XDesk, std::string> desk = std::unexpected("not opened");
    if (auto inside = lan.run_inside(index, [&] { desk = XDesk::open(display); }); !inside)
        return std::unexpected(inside.error());
    return desk;
}

// The two displays with their window managers and the person's clients, whatever program runs
// on them; B's desktop is right of A's.
struct DeskPair {
    std::vector<NodeDisplay> displays;
    std::vector<std::unique_ptr<NodeProcess>> window_managers;
    std::optional<XDesk> a_desk;
    std::optional<XDesk> b_desk;

    // Pushes A's pointer into its right edge until B's pointer sits at B's left edge. B's own
    // mouse first puts B's pointer in the middle, so that only a crossing brings it to the edge.
    bool cross_right(Milliseconds limit = desk_step_limit)
    {
        const XPoint2 b_size = b_desk->screen_size();
        b_desk->move_to({ b_size.x / 2, b_size.y / 2 });
        if (!eventually([&] { return b_desk->pointer().x == b_size.x / 2; }, desk_step_limit)) return false;
        const XPoint2 size = a_desk->screen_size();
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            // Paced as a hand moves, so that the hook reads each position before the next.
            for (int x : { size.x - 40, size.x - 20, size.x - 10, size.x - 1 }) {
                a_desk->move_to({ x, size.y / 2 });
                std::this_thread::sleep_for(Milliseconds(20));
            }
            if (eventually([&] { return b_desk->pointer().x <= 30; }, Milliseconds(1000))) return true;
            // A took the input once its pointer no longer stands where the hand left it (it is
            // held at A's anchor), however late a starved B shows it: another round would only
            // move B's pointer on from the edge.
            if (a_desk->pointer().x != size.x - 1)
                return eventually([&] { return b_desk->pointer().x <= 30; }, desk_step_limit);
        }
        return false;
    }

    // The mirror of cross_right: B's own mouse pushes into B's left edge until A's pointer sits
    // at A's right edge.
    bool cross_left_from_b(Milliseconds limit = desk_step_limit)
    {
        const XPoint2 a_size = a_desk->screen_size();
        a_desk->move_to({ a_size.x / 2, a_size.y / 2 });
        if (!eventually([&] { return a_desk->pointer().x == a_size.x / 2; }, desk_step_limit)) return false;
        const XPoint2 size = b_desk->screen_size();
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            for (int x : { 40, 20, 10, 0 }) {
                b_desk->move_to({ x, size.y / 2 });
                std::this_thread::sleep_for(Milliseconds(20));
            }
            if (eventually([&] { return a_desk->pointer().x >= a_size.x - 30; }, Milliseconds(1000)))
                return true;
            // B took the input once its pointer left where the hand put it (as in cross_right).
            if (b_desk->pointer().x != 0)
                return eventually([&] { return a_desk->pointer().x >= a_size.x - 30; }, desk_step_limit);
        }
        return false;
    }

    // Moves right on B, whose input drives A, until the input is home on B: B's pointer stands
    // at B's left edge again.
    bool return_to_b()
    {
        const auto deadline = Clock::now() + desk_step_limit;
        while (Clock::now() < deadline) {
            b_desk->move_by(60, 0);
            if (eventually([&] { return b_desk->pointer().x <= 40; }, Milliseconds(100))) return true;
        }
        return false;
    }

    // Moves B's pointer from its left edge into the middle of B's screen, through A, paced as a
    // hand moves: right after a crossing the first moves may still be held back for the warp.
    bool move_into_b()
    {
        const auto deadline = Clock::now() + desk_step_limit;
        while (Clock::now() < deadline) {
            a_desk->move_by(40, 0);
            if (eventually([&] { return b_desk->pointer().x > 200; }, Milliseconds(20))) return true;
        }
        return false;
    }

    // Moves left on A until the input is home: A's pointer stands at A's right edge again. After
    // each move it waits until A's node has put the pointer back at its anchor (the input is still
    // away) or the input came home, so that a starved node is not handed moves that would push the
    // pointer on from the edge once it is home.
    bool return_to_a()
    {
        const XPoint2 size = a_desk->screen_size();
        const XPoint2 anchor { size.x / 2, size.y / 2 };
        const auto deadline = Clock::now() + desk_step_limit;
        while (Clock::now() < deadline) {
            a_desk->move_by(-60, 0);
            bool home = false;
            const bool answered = eventually(
                [&] {
                    const XPoint2 at = a_desk->pointer();
                    home = at.x >= size.x - 40;
                    return home || (at.x == anchor.x && at.y == anchor.y);
                },
                desk_step_limit);
            if (!answered || home) return home;
        }
        return false;
    }
};

struct TwoDesktops : DeskPair {
    Node a;
    Node b;
};

// Xvfb and openbox on nodes 0 and 1, each waited for, into `desks`.
inline std::expected<void, std::string> start_desk_pair(NamespaceLan& lan, DeskPair& desks)
{
    for (std::size_t index = 0; index < 2; ++index) {
        auto display = start_display(lan, index);
        if (!display) return std::unexpected(display.error());
        auto manager = lan.spawn(index, { "openbox", "--sm-disable" }, { { "DISPLAY", display->name } });
        if (!manager) return std::unexpected(manager.error());
        auto desk = open_desk(lan, index, display->name);
        if (!desk) return std::unexpected(desk.error());
        if (!eventually([&] { return desk->window_manager_running(); }, node_wait_limit))
            return std::unexpected("no window manager came up on " + display->name);
        (index == 0 ? desks.a_desk : desks.b_desk).emplace(std::move(*desk));
        desks.window_managers.push_back(std::move(*manager));
        desks.displays.push_back(std::move(*display));
    }
    return {};
}

// `node_environment` is added to both nodes' environment.
inline std::expected<std::unique_ptr<TwoDesktops>, std::string> start_two_desktops(NamespaceLan& lan,
    const std::string& run, const std::map<std::string, std::string>& node_environment = {})
{
    auto desktops = std::make_unique<TwoDesktops>();
    if (auto desks = start_desk_pair(lan, *desktops); !desks) return std::unexpected(desks.error());
    for (std::size_t index = 0; index < 2; ++index) {
        auto environment = node_environment;
        environment.emplace("DISPLAY", desktops->displays[index].name);
        auto node = start_node(lan, index, run, { "--platform", "x11" }, std::move(environment));
        if (!node) return std::unexpected(node.error());
        (index == 0 ? desktops->a : desktops->b) = std::move(*node);
    }
    if (auto joined = join(desktops->a, desktops->b); !joined)
        return std::unexpected(joined.error() + "\nA: " + desktops->a.process->stderr_text()
            + "\nB: " + desktops->b.process->stderr_text());
    if (auto placed = place_right_of(desktops->a, desktops->b); !placed)
        return std::unexpected(placed.error());
    return desktops;
}

} // namespace velmora::e2e
