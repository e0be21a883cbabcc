#pragma once
// Test support: the real program (velmora) on one desktop of a DeskPair, inside that node's
// namespace: a private session bus with a tray watcher and a notification server, then the
// program with the page probe, whose reports are read from its log. X clients that look at or
// act on the desktop run inside the node too, where the display's number names its server.
// The including file defines VELMORA_PROGRAM and VELMORA_SOURCE_DIR.

#include "page_probe_reports.hpp"
#include "support/session_bus.hpp"
#include "two_desktops.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::e2e {

struct DeskProgram {
    std::size_t index = 0;
    std::string display;
    std::filesystem::path home;
    std::unique_ptr<NodeProcess> bus;
    std::unique_ptr<NodeProcess> stubs;
    std::unique_ptr<NodeProcess> program;

    std::string log() const { return program ? program->stderr_text() : std::string(); }

    // The probe's reports of kind `kind` from the window `label`, in order.
    std::vector<nlohmann::json> reports(const std::string& kind, const std::string& label = "main") const
    {
        return page_probe_reports(log(), kind, label);
    }

    // The saved state; null before the program wrote it.
    nlohmann::json state() const
    {
        std::ifstream in(home / "data" / "state.json");
        return nlohmann::json::parse(in, nullptr, false, true);
    }
};

// One X client run to its end inside node `index` on `display`; what it printed, or the error.
inline std::expected<std::string, std::string> x_output(
    NamespaceLan& lan, std::size_t index, const std::string& display, const std::vector<std::string>& argv)
{
    std::vector<std::string> command { "env", "DISPLAY=" + display };
    command.insert(command.end(), argv.begin(), argv.end());
    return lan.run_in(index, command, Seconds(15));
}

// Whether a window of that exact title is mapped on the program's desktop.
inline bool window_shown(NamespaceLan& lan, const DeskProgram& run, const std::string& title)
{
    auto found = x_output(
        lan, run.index, run.display, { "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
    return found && !found->empty();
}

// Gives "main" the focus and presses `key` there, where the probe hears it.
inline void press_in_main(NamespaceLan& lan, const DeskProgram& run, const std::string& key)
{
    (void)x_output(lan, run.index, run.display,
        { "sh", "-c",
            "w=$(xdotool search --onlyvisible --name '^Velmora$' | head -n 1); [ -n \"$w\" ] || exit 1; "
            "xdotool windowactivate --sync \"$w\"; xdotool key --clearmodifiers "
                + key });
}

inline void click_on(NamespaceLan& lan, const DeskProgram& run, int x, int y)
{
    (void)x_output(lan, run.index, run.display,
        { "xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1" });
}

// Presses `key` in "main" until the probe reports `kind` as `wanted` (or the limit passes); the
// last report.
inline std::optional<nlohmann::json> ask_main(NamespaceLan& lan, const DeskProgram& run,
    const std::string& key, const std::string& kind, const std::function<bool(const nlohmann::json&)>& wanted,
    Milliseconds limit = node_wait_limit)
{
    std::optional<nlohmann::json> last;
    eventually(
        [&] {
            const std::size_t before = run.reports(kind).size();
            press_in_main(lan, run, key);
            if (!eventually([&] { return run.reports(kind).size() > before; }, desk_step_limit)) return false;
            last = run.reports(kind).back();
            if (wanted(*last)) return true;
            std::this_thread::sleep_for(Milliseconds(300));
            return false;
        },
        limit);
    return last;
}

// The program on node `index`'s display, named `name`, once its main page reported.
// `home_name` names the program's home inside the node's directory: a new name is a first start.
inline std::expected<DeskProgram, std::string> start_desk_program(NamespaceLan& lan, std::size_t index,
    const std::string& display, const std::string& name, const std::string& home_name = "program")
{
    namespace fs = std::filesystem;
    DeskProgram run;
    run.index = index;
    run.display = display;
    run.home = fs::path(lan.node(index).directory) / home_name;
    for (const char* folder : { "run", "config", "data" })
        fs::create_directories(run.home / folder);
    fs::permissions(run.home / "run", fs::perms::owner_all, fs::perm_options::replace);

    const fs::path socket = run.home / "session-bus";
    const std::string address = "unix:path=" + socket.string();
    std::ofstream(run.home / "bus.conf") << velmora::testing::session_bus_config(address);
    auto bus = lan.spawn(
        index, { "dbus-daemon", "--config-file=" + (run.home / "bus.conf").string(), "--nofork" });
    if (!bus) return std::unexpected(bus.error());
    run.bus = std::move(*bus);
    if (!eventually([&] { return fs::exists(socket); }, node_wait_limit))
        return std::unexpected("the session bus did not start: " + run.bus->stderr_text());
    const std::string source_dir = VELMORA_SOURCE_DIR;
    auto stubs = lan.spawn(index,
        { "/usr/bin/python3", source_dir + "/tests/e2e/desktop_bus_stubs.py",
            (run.home / "stubs.jsonl").string() },
        { { "DBUS_SESSION_BUS_ADDRESS", address } });
    if (!stubs) return std::unexpected(stubs.error());
    run.stubs = std::move(*stubs);
    if (!run.stubs->read_until("ready", node_wait_limit))
        return std::unexpected("the bus stubs did not start: " + run.stubs->stderr_text());

    auto program = lan.spawn(index, { VELMORA_PROGRAM },
        { { "DISPLAY", display }, { "DBUS_SESSION_BUS_ADDRESS", address },
            { "XDG_RUNTIME_DIR", (run.home / "run").string() },
            { "XDG_CONFIG_HOME", (run.home / "config").string() }, { "HOME", run.home.string() },
            { "VELMORA_DATA_DIR", (run.home / "data").string() }, { "VELMORA_DEVICE_NAME", name },
            { "VELMORA_DISABLE_AUTOSTART", "1" }, { "NO_COLOR", "1" }, { "NO_AT_BRIDGE", "1" },
            { "GDK_BACKEND", "x11" },
            { "VELMORA_TEST_PAGE_PROBE", source_dir + "/tests/e2e/page_probe.js" } });
    if (!program) return std::unexpected(program.error());
    run.program = std::move(*program);
    // A first start shows "main"; the page reports once the first snapshot is in.
    if (!eventually([&] { return !run.reports("page").empty(); }, Milliseconds(60000)))
        return std::unexpected("the main page of " + name + " did not report:\n" + run.log());
    return run;
}

} // namespace velmora::e2e
