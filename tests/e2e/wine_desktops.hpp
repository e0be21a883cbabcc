#pragma once
// Test support: Windows desktops under wine, one per node of a NamespaceLan. Each node gets an
// Xvfb with openbox (DeskPair), a wine prefix and wineserver of its own (its own Windows
// session: desktop, foreground window, clipboard), velmora-node.exe on the Win32 backends and
// velmora-desk-window.exe, the person's own program, whose window over the whole desktop has the
// keyboard focus and reports what it was given. The Windows programs come from the Windows
// build named by VELMORA_WINDOWS_BUILD (scripts/test-windows sets it); their prefixes are
// "wine-nodes/<a|b>" there, made once by scripts/wine-run and kept for later runs.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::e2e {

inline std::filesystem::path windows_build()
{
    const char* folder = std::getenv("VELMORA_WINDOWS_BUILD");
    return folder != nullptr ? std::filesystem::path(folder) : std::filesystem::path();
}

// Read once: the environment does not change during a run.
inline const char* windows_node_program()
{
    static const std::string program = (windows_build() / "tools" / "velmora-node.exe").string();
    return program.c_str();
}

inline std::string desk_window_program()
{
    return (windows_build() / "velmora-desk-window.exe").string();
}

} // namespace velmora::e2e

#define VELMORA_NODE_PROGRAM ::velmora::e2e::windows_node_program()
#include "support/child_program.hpp"
#include "two_desktops.hpp"

#include <nlohmann/json.hpp>

namespace velmora::e2e {

// wine starts a program in seconds, and several when the machine is busy.
inline constexpr Milliseconds wine_wait_limit { 60000 };

inline std::string wine_runner()
{
    return std::string(VELMORA_SOURCE_DIR) + "/scripts/wine-run";
}

// Why these tests cannot run here, or empty when they can.
inline std::string wine_desktops_missing()
{
    for (const char* program : { "Xvfb", "openbox", "wine", "wineserver" })
        if (!velmora::testing::have_program(program)) return std::string(program) + " is needed";
    if (windows_build().empty())
        return "VELMORA_WINDOWS_BUILD names no Windows build (scripts/test-windows sets it)";
    for (const std::string& program : { std::string(windows_node_program()), desk_window_program() })
        if (!std::filesystem::exists(program)) return program + " is not built";
    return {};
}

// The Windows path of a folder of this machine: wine's Z: drive is the root.
inline std::string windows_path(const std::string& path)
{
    return "Z:" + path;
}

// The person's program on one Windows desktop: its event lines, kept in order, and its answers.
class DeskWindow {
public:
    using Json = nlohmann::json;

    explicit DeskWindow(std::unique_ptr<NodeProcess> process)
        : m_process(std::move(process))
    {
    }

    NodeProcess& process() { return *m_process; }

    // The ready line; false when none came or the window is not in the foreground.
    bool read_ready(Milliseconds limit)
    {
        auto ready = next_line(limit, [](const Json& line) { return line.value("event", "") == "ready"; });
        return ready && ready->value("foreground", false);
    }

    // The answer to one command line; events read meanwhile are kept.
    std::optional<Json> ask(
        const std::string& command, const std::string& key, Milliseconds limit = wine_wait_limit)
    {
        if (!m_process->write_line(command)) return std::nullopt;
        auto answer = next_line(
            limit, [&](const Json& line) { return line.contains(key) || line.contains("error"); });
        if (!answer || !answer->contains(key)) return std::nullopt;
        return (*answer)[key];
    }

    // Reads events until one satisfies `wanted` (counted among the events read so far), or the
    // limit passes.
    bool wait_for_event(const std::function<bool(const Json&)>& wanted, Milliseconds limit)
    {
        std::size_t looked = 0;
        const auto deadline = Clock::now() + limit;
        for (;;) {
            for (; looked < m_events.size(); ++looked)
                if (wanted(m_events[looked])) return true;
            const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !read_one(left)) return false;
        }
    }

    // Reads whatever came, without waiting.
    void drain()
    {
        while (read_one(Milliseconds(0))) { }
    }

    const std::vector<Json>& events() const { return m_events; }

    // The events read since `from` (an index into events()) as text, for a failure message.
    std::string events_text(std::size_t from = 0) const
    {
        std::string text;
        for (std::size_t index = from; index < m_events.size(); ++index)
            text += m_events[index].dump() + "\n";
        return text;
    }

private:
    // One line; events are kept, the line is returned either way.
    std::optional<Json> read_one(Milliseconds limit)
    {
        auto line = m_process->read_line(limit);
        if (!line) return std::nullopt;
        Json value = Json::parse(*line, nullptr, false);
        if (value.is_object() && value.contains("event")) m_events.push_back(value);
        return value;
    }

    std::optional<Json> next_line(Milliseconds limit, const std::function<bool(const Json&)>& wanted)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto value = read_one(left);
            if (!value) return std::nullopt;
            if (value->is_object() && wanted(*value)) return value;
        }
    }

    std::unique_ptr<NodeProcess> m_process;
    std::vector<Json> m_events;
};

// One Windows session on a node: its wineserver, the person's program and the node.
struct WineDesktop {
    std::string prefix;
    std::unique_ptr<NodeProcess> server;
    std::optional<DeskWindow> window;
    Node node;
};

struct WineDesktops : DeskPair {
    std::vector<WineDesktop> sessions;
};

// The environment of every wine program of node `index`: its display and prefix, outside any
// session of scripts/wine-run that the test itself may run in.
inline std::map<std::string, std::string> wine_environment(
    const std::string& prefix, const std::string& display)
{
    return { { "DISPLAY", display }, { "WINEPREFIX", prefix }, { "VELMORA_WINE_SESSION_PREFIX", "" },
        { "WINEDEBUG", "-all" } };
}

// Starts node `index`'s session: a stale wineserver of the prefix stopped, its own started in
// the node, wine's services started on the node's display (they keep the display they start
// with), then the person's program and velmora-node.exe with discovery.
inline std::expected<WineDesktop, std::string> start_wine_desktop(
    NamespaceLan& lan, std::size_t index, const std::string& display, const std::string& run)
{
    WineDesktop session;
    session.prefix
        = (windows_build() / "wine-nodes" / std::string(1, static_cast<char>('a' + index))).string();
    const auto environment = wine_environment(session.prefix, display);
    // Made once and kept: the first run of a prefix prepares it.
    auto prepared
        = lan.spawn(index, { wine_runner(), "--prefix", session.prefix, "cmd", "/c", "exit" }, environment);
    if (!prepared) return std::unexpected(prepared.error());
    if ((*prepared)->wait_exit(Milliseconds(180000)) != 0)
        return std::unexpected("the wine prefix could not be prepared: " + (*prepared)->stderr_text());
    (void)run_command({ "env", "WINEPREFIX=" + session.prefix, "wineserver", "-k" });
    auto server = lan.spawn(index, { "wineserver", "--foreground", "--persistent" }, environment);
    if (!server) return std::unexpected(server.error());
    session.server = std::move(*server);
    auto services
        = lan.spawn(index, { wine_runner(), "--prefix", session.prefix, "cmd", "/c", "exit" }, environment);
    if (!services) return std::unexpected(services.error());
    (*services)->close_input();
    if ((*services)->wait_exit(wine_wait_limit) != 0)
        return std::unexpected("wine's services did not start: " + (*services)->stderr_text());

    auto window
        = lan.spawn(index, { wine_runner(), "--prefix", session.prefix, desk_window_program() }, environment);
    if (!window) return std::unexpected(window.error());
    session.window.emplace(std::move(*window));
    if (!session.window->read_ready(wine_wait_limit))
        return std::unexpected("the desk window did not take the foreground: " + session.window->events_text()
            + session.window->process().stderr_text());

    auto node_environment = environment;
    node_environment.emplace("VELMORA_DATA_DIR", windows_path(lan.node(index).directory + "/data-" + run));
    node_environment.emplace("NO_COLOR", "1");
    node_environment.emplace("SPDLOG_LEVEL", "velmora_lib=debug");
    auto process = lan.spawn(index,
        { wine_runner(), "--prefix", session.prefix, windows_node_program(), "--discovery", "--platform",
            "windows" },
        node_environment);
    if (!process) return std::unexpected(process.error());
    session.node = Node(std::move(*process), wine_wait_limit);
    if (!session.node.read_ready())
        return std::unexpected("no ready line: " + session.node.process->stderr_text());
    session.node.ready_at = Clock::now();
    return session;
}

// Two Windows desktops, A (node 0) and B (node 1), in one group with B right of A.
inline std::expected<std::unique_ptr<WineDesktops>, std::string> start_wine_desktops(
    NamespaceLan& lan, const std::string& run)
{
    auto desktops = std::make_unique<WineDesktops>();
    if (auto desks = start_desk_pair(lan, *desktops); !desks) return std::unexpected(desks.error());
    for (std::size_t index = 0; index < 2; ++index) {
        auto session = start_wine_desktop(lan, index, desktops->displays[index].name, run);
        if (!session) return std::unexpected(session.error());
        desktops->sessions.push_back(std::move(*session));
    }
    Node& a = desktops->sessions[0].node;
    Node& b = desktops->sessions[1].node;
    if (auto joined = join(a, b); !joined)
        return std::unexpected(
            joined.error() + "\nA: " + a.process->stderr_text() + "\nB: " + b.process->stderr_text());
    if (auto placed = place_right_of(a, b); !placed) return std::unexpected(placed.error());
    return desktops;
}

} // namespace velmora::e2e
