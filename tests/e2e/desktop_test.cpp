// The real program on a private desktop: Xvfb with openbox, a private session bus with a tray
// watcher and a notification server, all started here and torn down also when a check fails.
// The program runs in a network namespace made here, with that namespace's own system bus and
// avahi-daemon, so its discovery broadcasts stay inside it; headless nodes in two more
// namespaces ask it to join. The screen is split into two monitors side by side.
#include "e2e_node.hpp"
#include "netns_harness.hpp"
#include "page_probe_reports.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/log_times.hpp"
#include "support/session_bus.hpp"
#include "x11_click_target.hpp"
#include "x11_colours.hpp"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velmora::testing::log_time_of;
using velmora::testing::seconds_of_day;

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

const fs::path source_dir = VELMORA_SOURCE_DIR;
// VELMORA_MEASURE_PROGRAM: another build of the program to run (a figure of the release build).
const fs::path program = [] {
    const char* other = std::getenv("VELMORA_MEASURE_PROGRAM");
    return other != nullptr ? fs::path(other) : fs::path(VELMORA_BINARY_DIR) / "src/app/velmora";
}();
const char* const python = "/usr/bin/python3";

struct MonitorRect {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
// The left one is primary (it holds the screen's output).
constexpr MonitorRect left_monitor { 0, 0, 1280, 800 };
constexpr MonitorRect right_monitor { 1280, 0, 1280, 800 };

// Each look runs X requests or a program: at most one every 20 ms.
template <typename Predicate> bool wait_until(Predicate&& done, std::chrono::milliseconds limit)
{
    return velmora::testing::eventually(std::forward<Predicate>(done), limit, 20ms);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool have_program(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process, ended (TERM, then KILL) when dropped.
class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& argv, const fs::path& output, int keep_fd = -1)
    {
        m_started = std::chrono::system_clock::now();
        // Emptied here, before the fork: a launch that reuses an earlier launch's file must not
        // let the test read the earlier launch's lines (its page report) as this one's.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        velmora::testing::ChildSetup setup {
            .output = out, .errors = out, .close_others = true, .ends_with_parent = false, .own_group = true
        };
        if (keep_fd >= 0) setup.descriptors.emplace_back(keep_fd, keep_fd);
        m_pid = velmora::testing::start_program(argv, setup);
        if (out >= 0) ::close(out);
    }
    Child(Child&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
        , m_status(other.m_status)
        , m_started(other.m_started)
    {
    }
    Child& operator=(Child&& other) noexcept
    {
        stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = other.m_status;
        m_started = other.m_started;
        return *this;
    }
    ~Child() { stop(); }

    pid_t pid() const { return m_pid; }
    std::chrono::system_clock::time_point started() const { return m_started; }
    bool running()
    {
        if (m_pid <= 0 || m_status) return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
        return !m_status;
    }
    // The exit code once it ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        if (!wait_until([this] { return !running(); }, limit)) return std::nullopt;
        if (!m_status || !WIFEXITED(*m_status)) return -1;
        return WEXITSTATUS(*m_status);
    }
    void stop()
    {
        if (m_pid <= 0) return;
        if (running()) {
            ::kill(-m_pid, SIGTERM);
            if (!wait_exit(5s)) {
                ::kill(-m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::chrono::system_clock::time_point m_started;
};

std::string command_output(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return output;
}

// The private desktop, shared by the tests of this file.
struct Desktop {
    fs::path directory;
    std::string display;
    std::string bus_address;
    Child xvfb;
    Child window_manager;
    Child bus;
    Child stubs;
    fs::path stub_record;
    std::string missing;
    // One namespace for every launch; the program's discovery runs there.
    std::unique_ptr<velmora::e2e::NamespaceLan> lan;

    Desktop()
    {
        for (const char* tool :
            { "Xvfb", "openbox", "dbus-daemon", "xdotool", "xwininfo", "xrandr", "xprop" })
            if (!have_program(tool)) missing += std::string(" ") + tool;
        if (!fs::exists(python) || std::system("/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") != 0)
            missing += " python3-dbus/python3-gi";
        if (!fs::exists(program)) missing += " " + program.string();
        if (::geteuid() != 0)
            missing += " root (the program broadcasts, so it runs only in a network namespace)";
        if (!missing.empty()) return;
        // The idle figures take minutes on each page; every other test is done well within 280 s.
        const velmora::e2e::Seconds run_limit(std::getenv("VELMORA_MEASURE_IDLE") != nullptr ? 900 : 280);
        auto made
            = velmora::e2e::NamespaceLan::create({ .nodes = 3, .with_avahi = true, .run_limit = run_limit });
        if (!made) {
            missing += " a network namespace with avahi-daemon (" + made.error() + ")";
            return;
        }
        lan = std::move(*made);

        char pattern[] = "/tmp/velmora-desktop-XXXXXX";
        directory = ::mkdtemp(pattern);
        // A display number of this process's own, well above the low ones other servers take
        // first: a server elsewhere that takes a number it cannot see is in use (another PID
        // namespace) replaces the socket file, and our clients would meet that server. Xvfb
        // writes the number to the pipe once it is up; one that does not answer is replaced.
        for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) {
            int pipe_fds[2];
            if (::pipe(pipe_fds) != 0) return;
            const int wanted = 300 + (static_cast<int>(::getpid()) + attempt * 97) % 600;
            xvfb = Child({ "Xvfb", ":" + std::to_string(wanted), "-displayfd", std::to_string(pipe_fds[1]),
                             "-screen", "0", "2560x800x24", "-nolisten", "tcp" },
                directory / "xvfb.log", pipe_fds[1]);
            ::close(pipe_fds[1]);
            std::string number;
            pollfd poll_fd { pipe_fds[0], POLLIN, 0 };
            while (::poll(&poll_fd, 1, 10000) == 1) {
                char buffer[16] = {};
                const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer - 1);
                if (got <= 0) break;
                number.append(buffer, static_cast<std::size_t>(got));
                if (number.find('\n') != std::string::npos) break;
            }
            ::close(pipe_fds[0]);
            if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) continue;
            const std::string candidate = ":" + std::to_string(std::atoi(number.c_str()));
            if (wait_until(
                    [&] {
                        return std::system(("xprop -display " + candidate + " -root >/dev/null 2>&1").c_str())
                            == 0;
                    },
                    10s))
                display = candidate;
        }
        if (display.empty()) return;
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);

        window_manager = Child({ "openbox", "--sm-disable" }, directory / "openbox.log");
        const fs::path socket = directory / "bus";
        bus_address = "unix:path=" + socket.string();
        const fs::path bus_config = directory / "bus.conf";
        std::ofstream(bus_config) << velmora::testing::session_bus_config(bus_address);
        bus = Child(
            { "dbus-daemon", "--config-file=" + bus_config.string(), "--nofork" }, directory / "bus.log");
        if (!wait_until([&] { return fs::exists(socket); }, 10s)) {
            bus_address.clear();
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
        stub_record = directory / "stubs.jsonl";
        stubs = Child(
            { python, (source_dir / "tests/e2e/desktop_bus_stubs.py").string(), stub_record.string() },
            directory / "stubs.log");
        if (!wait_until(
                [&] { return read_file(directory / "stubs.log").find("ready") != std::string::npos; }, 10s))
            bus_address.clear();
        // The window manager manages the root window once it is up.
        wait_until(
            [&] {
                return command_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id")
                    != std::string::npos;
            },
            10s);
        // Two monitors on the one screen; they last while a client (the window manager) stays.
        command_output("xrandr --setmonitor left 1280/339x800/212+0+0 screen >/dev/null 2>&1");
        command_output("xrandr --setmonitor right 1280/339x800/212+1280+0 none >/dev/null 2>&1");
        if (command_output("xrandr --listmonitors").find("Monitors: 2") == std::string::npos)
            missing += " two RandR monitors on Xvfb (xrandr --setmonitor)";
    }

    ~Desktop()
    {
        lan.reset();
        stubs.stop();
        bus.stop();
        window_manager.stop();
        xvfb.stop();
        std::error_code error;
        if (!directory.empty()) fs::remove_all(directory, error);
    }

    bool ready() const { return missing.empty() && !display.empty() && !bus_address.empty(); }

    std::vector<nlohmann::json> stub_records() const
    {
        std::vector<nlohmann::json> records;
        std::istringstream lines(read_file(stub_record));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) records.push_back(nlohmann::json::parse(line));
        return records;
    }
};

Desktop* desktop = nullptr;

// One launch of the program with its own runtime, configuration and home directories.
struct Launch {
    Child child;
    fs::path log;

    // The core's state and lock: one data directory per test, shared by its launches.
    static fs::path data_directory(const fs::path& home) { return home / "data"; }

    // `extra` holds more "NAME=value" variables for the program.
    static std::vector<std::string> command(const fs::path& home, const std::vector<std::string>& extra = {})
    {
        // Inside the test's namespace; X and the session bus are reached through their socket
        // files, which every namespace sees.
        const velmora::e2e::LanNode& node = desktop->lan->node(0);
        std::vector<std::string> argv { "ip", "netns", "exec", node.netns };
        argv.insert(argv.end(),
            { "env", "DBUS_SYSTEM_BUS_ADDRESS=" + node.bus_address,
                "XDG_RUNTIME_DIR=" + (home / "run").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                "HOME=" + home.string(), "VELMORA_DATA_DIR=" + data_directory(home).string(),
                "VELMORA_DISABLE_AUTOSTART=1", "NO_COLOR=1", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11",
                "VELMORA_TEST_PAGE_PROBE=" + (source_dir / "tests/e2e/page_probe.js").string() });
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(program.string());
        return argv;
    }

    Launch(const fs::path& home, const std::string& name, const std::vector<std::string>& extra = {})
        : log(home / (name + ".log"))
    {
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(data_directory(home));
        child = Child(command(home, extra), log);
    }

    std::string output() const { return read_file(log); }

    // The probe's reports of kind `kind` from the window `label`.
    std::vector<nlohmann::json> reports(const std::string& kind, const std::string& label = "main") const
    {
        return velmora::e2e::page_probe_reports(output(), kind, label);
    }
};

std::string window_info(const std::string& id)
{
    return command_output("xwininfo -id " + id + " 2>/dev/null");
}

// The X window of the program titled exactly `title` (the search ignores case and also finds
// GTK's unmapped leader window "velmora").
std::string window_titled(pid_t pid, const std::string& title)
{
    std::istringstream ids(command_output(
        "xdotool search --pid " + std::to_string(pid) + " --name '^" + title + "$' 2>/dev/null"));
    for (std::string id; ids >> id;) {
        const std::string info = window_info(id);
        if (info.find("\"" + title + "\"") != std::string::npos
            && info.find("InputOutput") != std::string::npos)
            return id;
    }
    return {};
}

std::string main_window_id(pid_t pid)
{
    return window_titled(pid, "Velmora");
}

bool is_viewable(const std::string& id)
{
    return window_info(id).find("IsViewable") != std::string::npos;
}

int info_number(const std::string& info, const std::string& key)
{
    const auto at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
}

// Resident memory in kB of `pid` and of its descendants, by command name.
std::vector<std::pair<std::string, long>> resident_memory(pid_t root)
{
    std::vector<std::pair<std::string, long>> found;
    std::set<pid_t> family { root };
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::istringstream stat(read_file(entry.path() / "stat"));
            pid_t pid = 0, parent = 0;
            std::string command, state;
            stat >> pid >> command >> state >> parent;
            if (family.contains(parent) && family.insert(pid).second) grew = true;
        }
    }
    for (const pid_t pid : family) {
        const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
        const auto name_at = status.find("Name:");
        const auto rss_at = status.find("VmRSS:");
        if (name_at == std::string::npos || rss_at == std::string::npos) continue;
        std::istringstream name_line(status.substr(name_at + 5));
        std::string name;
        name_line >> name;
        found.emplace_back(name, std::atol(status.c_str() + rss_at + 6));
    }
    return found;
}

// The velmora process inside the launch (the launch may be a namespace wrapper around it).
pid_t program_pid(Child& launch)
{
    const std::string pids = command_output("pgrep -g " + std::to_string(launch.pid()) + " -x velmora");
    return pids.empty() ? launch.pid() : std::atoi(pids.c_str());
}

class DesktopRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop = new Desktop(); }
    static void TearDownTestSuite()
    {
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override
    {
        if (!desktop->missing.empty()) GTEST_SKIP() << "needs" << desktop->missing;
        ASSERT_TRUE(desktop->ready())
            << "the private desktop did not start (see " << desktop->directory << ")";
        home = desktop->directory / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(home);
    }

    // Starts the program and waits for its main page to report.
    Launch& start(const std::vector<std::string>& extra_environment = {})
    {
        items_before = count_items();
        launch.emplace(home, "velmora", extra_environment);
        const bool reported = wait_until(
            [this] { return !launch->reports("page").empty() || !launch->child.running(); }, 60s);
        EXPECT_TRUE(reported) << "the main page did not report within 60 s:\n" << launch->output();
        pid = program_pid(launch->child);
        wait_until([this] { return !main_window_id(pid).empty(); }, 10s);
        window = main_window_id(pid);
        EXPECT_FALSE(window.empty()) << "no window titled Velmora among those of " << pid << ": "
                                     << command_output(
                                            "xdotool search --pid " + std::to_string(pid) + " --name . 2>&1")
                                     << command_output("xwininfo -root -tree 2>&1 | grep -i velmora")
                                     << launch->output();
        // On X11 permissions are complete at once and launchMinimized is on by default, so
        // "main" starts in the tray; the tray's "Open Velmora" shows it.
        if (!window.empty()) {
            started_in_tray = !is_viewable(window);
            const std::string chosen = choose_tray_item("Open Velmora");
            EXPECT_TRUE(wait_until([this] { return is_viewable(window); }, 10s))
                << "Open Velmora did not show main: " << chosen;
        }
        return *launch;
    }

    static std::size_t count_items()
    {
        std::size_t items = 0;
        for (const auto& record : desktop->stub_records())
            items += record["kind"] == "item";
        return items;
    }

    // This launch's tray item (bus name and service), once it registered; earlier launches'
    // items come before it in the record.
    std::optional<std::pair<std::string, std::string>> tray_item()
    {
        std::optional<std::pair<std::string, std::string>> item;
        wait_until(
            [&] {
                std::size_t index = 0;
                for (const auto& record : desktop->stub_records())
                    if (record["kind"] == "item" && index++ >= items_before)
                        item = { record["sender"], record["service"] };
                return item.has_value();
            },
            10s);
        return item;
    }

    std::string choose_tray_item(const std::string& label)
    {
        auto item = tray_item();
        if (!item) return "no tray item registered";
        return command_output(std::string(python) + " " + (source_dir / "tests/e2e/tray_menu.py").string()
            + " '" + item->first + "' '" + item->second + "' '" + label + "' 2>&1");
    }

    fs::path home;
    std::size_t items_before = 0;
    std::optional<Launch> launch;
    pid_t pid = -1;
    std::string window;
    bool started_in_tray = false;
};

TEST_F(DesktopRun, MainWindowShowsTheFrontEndThroughTheBridge)
{
    Launch& run = start();
    ASSERT_FALSE(window.empty());
    EXPECT_FALSE(started_in_tray) << "main was hidden on the first start";
    EXPECT_NE(run.output().find("showing the main window: this is the first start on this computer"),
        std::string::npos)
        << run.output();
    const std::string info = window_info(window);
    EXPECT_EQ(info_number(info, "Width: "), 760) << info;
    EXPECT_EQ(info_number(info, "Height: "), 520) << info;
    EXPECT_TRUE(is_viewable(window)) << info;

    const auto page = run.reports("page").at(0);
    EXPECT_EQ(page["label"], "main");
    EXPECT_EQ(page["title"], "Velmora");
    EXPECT_EQ(page["origin"], "velmora://app");
    EXPECT_EQ(page["secure"], true);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(page["snapshotDevice"], std::string(host)) << "get_snapshot answers the core's snapshot";
    // This computer's id is the one the core saved in the test's data directory.
    const auto state
        = nlohmann::json::parse(read_file(Launch::data_directory(home) / "state.json"), nullptr, false);
    ASSERT_TRUE(state.is_object()) << "the core saved no state.json:\n" << run.output();
    const std::string saved_id = state["device"]["identity"]["id"];
    EXPECT_FALSE(saved_id.empty());
    EXPECT_EQ(page["snapshotDeviceId"], saved_id) << "get_snapshot answers the core's snapshot";
    EXPECT_EQ(page["unknownCommand"], "Command get_snapshotx not found");
    const std::string text = page["text"];
    EXPECT_NE(text.find(host), std::string::npos) << "the main view shows this computer:\n" << text;

    // A snapshot event, sent when the page started listening, reaches its listener.
    EXPECT_TRUE(wait_until([&] { return !run.reports("event").empty(); }, 10s)) << run.output();
    if (!run.reports("event").empty())
        EXPECT_EQ(run.reports("event").back()["deviceName"], std::string(host));

    // Shown from the tray just now: the web view paints on its next frames.
    EXPECT_TRUE(wait_until([&] { return distinct_window_colours(window) > 8u; }, 30s))
        << "the window looks blank:\n"
        << run.output();

    // Figures: exec to the page's load, and the memory of the program's processes.
    const auto loaded = log_time_of(run.output(), "window main: page loaded");
    ASSERT_TRUE(loaded);
    const double seconds = *loaded - seconds_of_day(run.child.started());
    long total = 0;
    std::string memory;
    for (const auto& [name, kilobytes] : resident_memory(pid)) {
        total += kilobytes;
        memory += " " + name + "=" + std::to_string(kilobytes / 1024) + "MB";
    }
    std::printf("exec to main page loaded: %.0f ms; resident memory:%s; total %ld MB\n", seconds * 1000,
        memory.c_str(), total / 1024);
    RecordProperty("exec_to_page_loaded_ms", static_cast<int>(seconds * 1000));
    RecordProperty("resident_memory_mb", static_cast<int>(total / 1024));
}

// What the page's own policy refuses in WebKit, on the program's scheme: an inline script, a
// request to port 80 on the loopback, and a bridge call from a frame inside the page.
TEST_F(DesktopRun, PagePolicyRefusesInlineScriptsAndFramesCalls)
{
    Launch& run = start();
    ASSERT_TRUE(wait_until([&] { return !run.reports("policy").empty(); }, 30s)) << run.output();
    const auto policy = run.reports("policy").at(0);
    EXPECT_EQ(policy["inlineRan"], false) << policy.dump();
    EXPECT_TRUE(std::string(policy["loopback"]).starts_with("refused")) << policy.dump();
    // The frame finds the handler (WebKit gives it to every frame) but not the page's key.
    EXPECT_EQ(policy["frameCall"], "rejected: This frame may not use the bridge") << policy.dump();
    struct Refusal {
        const char* directive;
        const char* blocked;
    };
    const Refusal refusals[] = { { "script-src", "inline" }, { "connect-src", "http://ipc.localhost/" } };
    for (const auto& refusal : refusals) {
        bool seen = false;
        for (const auto& violation : policy["violations"])
            seen = seen
                || (std::string(violation["directive"]).starts_with(refusal.directive)
                    && violation["blocked"] == refusal.blocked);
        EXPECT_TRUE(seen) << refusal.directive << " " << refusal.blocked << ": " << policy.dump();
    }
    EXPECT_NE(run.output().find("window main: refused a bridge call from a frame without the bridge"),
        std::string::npos);
}

// Hidden at start only where the tray can bring it back: shown on the first start, in the tray
// on the next, and shown again when no tray host is on the session bus.
TEST_F(DesktopRun, StartsInTheTrayOnlyWhereItCanBeFound)
{
    const auto exit_run = [this] {
        const std::string chosen = choose_tray_item("Exit Velmora");
        EXPECT_EQ(launch->child.wait_exit(20s), 0) << chosen << "\n" << launch->output();
    };
    start();
    EXPECT_FALSE(started_in_tray) << "hidden on the first start";
    exit_run();

    start();
    EXPECT_TRUE(started_in_tray) << "shown at start with a tray host and launchMinimized on:\n"
                                 << launch->output();
    EXPECT_EQ(launch->output().find("showing the main window"), std::string::npos) << launch->output();
    exit_run();

    const fs::path no_host = desktop->stub_record.string() + ".no-host";
    std::ofstream(no_host) << "1";
    start();
    std::error_code ignored;
    fs::remove(no_host, ignored);
    EXPECT_FALSE(started_in_tray) << "hidden although no tray host shows the icon";
    EXPECT_NE(launch->output().find("showing the main window: no tray host is on the session bus"),
        std::string::npos)
        << launch->output();
}

TEST_F(DesktopRun, CloseHidesAndTheTrayBringsItBack)
{
    Launch& run = start();
    ASSERT_FALSE(window.empty());
    const std::string menu = choose_tray_item("no such item");
    EXPECT_NE(menu.find("Open Velmora|-|Exit Velmora"), std::string::npos) << menu;

    // The page learns each change: hidden, nothing of it animates; shown, it is visible again.
    const auto visibility = [&run](const char* state) {
        return wait_until(
            [&] {
                const auto changes = run.reports("visibility");
                return !changes.empty() && changes.back()["state"] == state;
            },
            10s);
    };
    // The notices the close button's hiding gave, in this test.
    const std::size_t records_before = desktop->stub_records().size();
    const auto close_notices = [&] {
        std::size_t count = 0;
        const auto records = desktop->stub_records();
        for (std::size_t index = records_before; index < records.size(); ++index)
            count += records[index]["kind"] == "notify"
                && records[index]["summary"] == "Velmora is still running";
        return count;
    };
    command_output("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    EXPECT_TRUE(wait_until([&] { return !is_viewable(window); }, 10s)) << "closing did not hide the window";
    EXPECT_TRUE(run.child.running()) << "closing ended the program:\n" << run.output();
    EXPECT_TRUE(wait_until([&] { return close_notices() == 1; }, 10s))
        << "the first close did not say where it went";
    EXPECT_TRUE(visibility("hidden")) << "the hidden page counts as visible:\n" << run.output();
    if (const auto changes = run.reports("visibility"); !changes.empty())
        EXPECT_EQ(changes.back()["running"], 0) << "animations run in the hidden page";

    const std::string chosen = choose_tray_item("Open Velmora");
    EXPECT_TRUE(wait_until([&] { return is_viewable(window); }, 10s))
        << "Open Velmora did not show it: " << chosen;
    EXPECT_EQ(main_window_id(pid), window) << "the same window came back";
    EXPECT_TRUE(visibility("visible")) << "the page shown again counts as hidden:\n" << run.output();

    // Minimising hides it to the tray as well: withdrawn, no longer iconic.
    command_output("xdotool windowminimize --sync " + window + " 2>&1");
    EXPECT_TRUE(wait_until(
        [&] {
            return !is_viewable(window)
                && command_output("xprop -id " + window + " WM_STATE 2>&1").find("Iconic")
                == std::string::npos;
        },
        10s))
        << "minimising left it iconic: " << command_output("xprop -id " + window + " WM_STATE 2>&1");
    choose_tray_item("Open Velmora");
    EXPECT_TRUE(wait_until([&] { return is_viewable(window); }, 10s)) << "Open Velmora did not bring it back";

    // Closed a second time: hidden without a second notice (the tray brings it back once more,
    // by which time a second notice would have reached the server).
    command_output("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    EXPECT_TRUE(wait_until([&] { return !is_viewable(window); }, 10s));
    choose_tray_item("Open Velmora");
    EXPECT_TRUE(wait_until([&] { return is_viewable(window); }, 10s));
    EXPECT_EQ(close_notices(), 1u);
}

// A minute in the tray, main's page process ends and gives its memory back; the tray's Open
// brings the window back with its page loaded anew, not blank.
TEST_F(DesktopRun, AMinuteHiddenMainGivesItsPageProcessBackAndLoadsItAgainOnShow)
{
    Launch& run = start();
    ASSERT_FALSE(window.empty());
    const auto web_processes = [this] {
        std::size_t count = 0;
        for (const auto& [name, kilobytes] : resident_memory(pid))
            count += name == "WebKitWebProces";
        return count;
    };
    ASSERT_TRUE(wait_until([&] { return web_processes() >= 2u; }, 20s)) << "main and the pulse overlay";
    const std::size_t shown_processes = web_processes();
    command_output("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    ASSERT_TRUE(wait_until([&] { return !is_viewable(window); }, 10s)) << "closing did not hide the window:\n"
                                                                       << run.output();
    ASSERT_TRUE(wait_until(
        [&] { return run.output().find("window main: hidden for 60 s") != std::string::npos; }, 120s))
        << run.output();
    EXPECT_TRUE(wait_until([&] { return web_processes() == shown_processes - 1; }, 20s))
        << "main's page process is still there";

    const std::size_t pages_before = run.reports("page").size();
    choose_tray_item("Open Velmora");
    ASSERT_TRUE(wait_until([&] { return is_viewable(window); }, 10s));
    ASSERT_TRUE(wait_until([&] { return run.reports("page").size() > pages_before; }, 30s))
        << "the page did not load again:\n"
        << run.output();
    EXPECT_EQ(run.reports("page").back()["snapshotDevice"], run.reports("page").front()["snapshotDevice"]);
    EXPECT_TRUE(wait_until([&] { return distinct_window_colours(window) > 8u; }, 30s))
        << "blank after the reload";
    EXPECT_EQ(web_processes(), shown_processes);
}

TEST_F(DesktopRun, SecondLaunchActivatesTheFirstAndEnds)
{
    Launch& first = start();
    ASSERT_FALSE(window.empty());
    command_output("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    ASSERT_TRUE(wait_until([&] { return !is_viewable(window); }, 10s)) << "closing did not hide the window:\n"
                                                                       << first.output();

    Launch second(home, "second");
    EXPECT_EQ(second.child.wait_exit(30s), 0) << second.output();
    EXPECT_NE(second.output().find("already running"), std::string::npos) << second.output();
    EXPECT_TRUE(wait_until([&] { return is_viewable(window); }, 10s))
        << "the first launch was not brought back";
    // Once, under heavy load, the first launch had ended here and the second never did: keep
    // what both said, so the next time shows which went first.
    EXPECT_TRUE(first.child.running()) << "first:\n" << first.output() << "\nsecond:\n" << second.output();
}

TEST_F(DesktopRun, ExitFromTheTrayEndsWithZero)
{
    Launch& run = start();
    const std::string chosen = choose_tray_item("Exit Velmora");
    EXPECT_EQ(run.child.wait_exit(20s), 0) << chosen << "\n" << run.output();
    EXPECT_NE(run.output().find("exits with code 0"), std::string::npos);
}

TEST_F(DesktopRun, NotificationReachesTheServerWithItsBodyEscaped)
{
    // Earlier tests' notifications are in the record too.
    const std::size_t records_before = desktop->stub_records().size();
    start();
    std::optional<nlohmann::json> shown;
    wait_until(
        [&] {
            const auto records = desktop->stub_records();
            for (std::size_t index = records_before; index < records.size(); ++index)
                if (records[index]["kind"] == "notify") shown = records[index];
            return shown.has_value();
        },
        10s);
    ASSERT_TRUE(shown) << "no notification reached the server:\n" << launch->output();
    EXPECT_EQ((*shown)["summary"], "Velmora connection request");
    EXPECT_EQ((*shown)["body"],
        "&lt;b&gt;Desk&lt;/b&gt; &amp; &lt;i&gt;Co&lt;/i&gt; wants to connect. Approve or deny from the "
        "popup.");
}

// A window's place on the screen, frame excluded.
MonitorRect window_rect(const std::string& id)
{
    const std::string info = window_info(id);
    return { info_number(info, "Absolute upper-left X: "), info_number(info, "Absolute upper-left Y: "),
        info_number(info, "Width: "), info_number(info, "Height: ") };
}

bool same_rect(const MonitorRect& a, const MonitorRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string describe(const MonitorRect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+"
        + std::to_string(r.y);
}

// The window that holds the input focus (its client window when the focus is on a child).
std::string focused_window()
{
    std::istringstream words(command_output("xdotool getwindowfocus 2>/dev/null"));
    std::string id;
    words >> id;
    return id;
}

// Presses `key` in `window` as a user would: through XTest, once the window holds the input
// focus. The activation counts as done when the window manager names the window active, which
// says nothing of where the focus is yet; and a key sent at a window (xdotool's --window) goes
// as a synthetic event, which GTK drops.
void press_in(const std::string& window, const std::string& key)
{
    command_output("xdotool windowactivate --sync " + window + " 2>&1");
    EXPECT_TRUE(wait_until([&] { return focused_window() == window; }, 10s))
        << "window " << window << " did not take the input focus, which is on " << focused_window();
    command_output("xdotool key --clearmodifiers " + key + " 2>&1");
}

void click_at(int x, int y)
{
    command_output(
        "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1 2>&1");
}

// What the main page shows when asked with `key` (the probe's report of `kind`), asked again
// until `wanted` holds or the limit passes; the last report.
std::optional<nlohmann::json> ask_page(Launch& run, const std::string& window, const std::string& key,
    const std::string& kind, const std::function<bool(const nlohmann::json&)>& wanted,
    std::chrono::milliseconds limit)
{
    std::optional<nlohmann::json> last;
    wait_until(
        [&] {
            const std::size_t before = run.reports(kind).size();
            press_in(window, key);
            if (!wait_until([&] { return run.reports(kind).size() > before; }, 5s)) return false;
            last = run.reports(kind).back();
            return wanted(*last);
        },
        limit);
    return last;
}

bool contains(const nlohmann::json& report, const std::string& field, const std::string& text)
{
    return report.contains(field) && report[field].is_string()
        && report[field].get<std::string>().find(text) != std::string::npos;
}

// The window's icon, the relay the settings name and the permission texts of this system.
TEST_F(DesktopRun, ShowsItsIconAndTheTextsOfThisSystem)
{
    {
        SCOPED_TRACE("a relay named by the environment");
        Launch& run = start({ "VELMORA_RELAY_URL=wss://relay.example.net/v2/connect" });
        ASSERT_FALSE(window.empty());
        const std::string icon = command_output("xprop -id " + window + " _NET_WM_ICON 2>&1");
        EXPECT_NE(icon.find("Icon (48 x 48)"), std::string::npos) << icon.substr(0, 200);

        auto pages = ask_page(
            run, window, "F6", "pages",
            [](const nlohmann::json& report) { return report.contains("settings"); }, 20s);
        ASSERT_TRUE(pages) << run.output();
        EXPECT_TRUE(contains(*pages, "settings", "Internet relay: relay.example.net"))
            << (*pages)["settings"];
        EXPECT_FALSE(contains(*pages, "settings", "relay.velmora.example")) << (*pages)["settings"];
        EXPECT_TRUE(contains(*pages, "permissions", "Linux")) << (*pages)["permissions"];
        EXPECT_FALSE(contains(*pages, "permissions", "Windows")) << (*pages)["permissions"];
        EXPECT_EQ(
            (*pages)["capabilityAnswer"], "This capability does not require a Linux permission request");
        EXPECT_TRUE(contains(*pages, "networkDetail", "Linux firewall")) << (*pages)["networkDetail"];
        EXPECT_FALSE(contains(*pages, "networkDetail", "Windows")) << (*pages)["networkDetail"];
        choose_tray_item("Exit Velmora");
        ASSERT_EQ(run.child.wait_exit(20s), 0) << run.output();
    }
    {
        SCOPED_TRACE("no relay anywhere");
        // A first start again, which shows "main" without the tray.
        home /= "no-relay";
        fs::create_directories(home);
        Launch& run = start();
        ASSERT_FALSE(window.empty());
        auto pages = ask_page(
            run, window, "F6", "pages",
            [](const nlohmann::json& report) { return report.contains("settings"); }, 20s);
        ASSERT_TRUE(pages) << run.output();
        EXPECT_TRUE(contains(*pages, "settings", "No Internet relay is configured")) << (*pages)["settings"];
        EXPECT_FALSE(contains(*pages, "settings", "relay.velmora.example")) << (*pages)["settings"];
    }
}

// Requests nobody answers end on both sides after their 60 s with a notice; a member that
// stops answering shows offline once its last contact is older than 16 s.
TEST_F(DesktopRun, UnansweredRequestsExpireAndASilentMemberGoesOffline)
{
    using velmora::e2e::Node;
    using velmora::e2e::start_node;
    Launch& run = start();
    ASSERT_FALSE(window.empty());
    const auto saved_id = [&] {
        const auto state
            = nlohmann::json::parse(read_file(Launch::data_directory(home) / "state.json"), nullptr, false);
        return state.is_object() ? state["device"]["identity"]["id"].get<std::string>() : std::string();
    };
    const std::string first_id = saved_id();
    std::string program_id; // the identity the bench asks, once this computer's own request renewed it
    // Data of their own: other tests' nodes of the same places keep theirs.
    START_NODE(bench, *desktop->lan, 1, "expiry-bench");
    START_NODE(laptop, *desktop->lan, 2, "expiry-laptop");
    bench.ask("rename_device", { { "name", "Bench B" } });
    laptop.ask("rename_device", { { "name", "Laptop C" } });
    ASSERT_TRUE(laptop.wait_for_peer(first_id, 30000ms)) << "the program was not discovered";
    const auto bench_asks = [&] {
        auto answer = bench.ask("request_join", { { "peerId", program_id } });
        return answer ? answer->dump() : std::string("no answer");
    };

    // This computer asks the laptop, which never answers.
    auto joined = ask_page(
        run, window, "F4", "join", [](const nlohmann::json& report) { return report.contains("ok"); }, 40s);
    ASSERT_TRUE(joined && joined->contains("ok")) << (joined ? joined->dump() : "no report") << run.output();
    const auto asked_at = Clock::now();
    // The request went out under a new identity; the bench asks this computer under it.
    ASSERT_TRUE(
        wait_until([&] { return (program_id = saved_id()) != first_id && !program_id.empty(); }, 10s));
    ASSERT_TRUE(bench.wait_for_peer(program_id, 30000ms)) << "the new identity was not discovered";
    const std::string first_answer = bench_asks();
    ASSERT_NE(first_answer.find("\"ok\""), std::string::npos) << first_answer;
    std::string card;
    ASSERT_TRUE(wait_until(
        [&] {
            return !(card = window_titled(pid, "Velmora connection request")).empty() && is_viewable(card);
        },
        20s))
        << run.output();

    const auto expired_notices = [&] {
        std::size_t count = 0;
        for (const auto& record : desktop->stub_records())
            count += record["kind"] == "notify" && record["summary"] == "Velmora connection request"
                && record["body"] == "This request has expired";
        return count;
    };
    ASSERT_TRUE(wait_until([&] { return expired_notices() >= 2; }, 90s))
        << "each side of an unanswered request says that it expired:\n"
        << run.output();
    const double expired_after = std::chrono::duration<double>(Clock::now() - asked_at).count();
    std::printf("unanswered requests ended %.1f s after this computer asked\n", expired_after);
    EXPECT_TRUE(wait_until([&] { return window_info(card).empty(); }, 10s)) << "the expired card stayed";
    EXPECT_TRUE(wait_until(
        [&] {
            for (const auto& toast : run.reports("toast"))
                if (toast["message"] == "This request has expired") return true;
            return false;
        },
        10s))
        << "the main window did not say that its request expired";

    // The bench asks again and is let in.
    const std::size_t cards_before = run.reports("approval", "approval").size();
    const std::string second_answer = bench_asks();
    ASSERT_NE(second_answer.find("\"ok\""), std::string::npos) << second_answer;
    ASSERT_TRUE(wait_until([&] { return run.reports("approval", "approval").size() > cards_before; }, 20s));
    ASSERT_TRUE(wait_until(
        [&] {
            return !(card = window_titled(pid, "Velmora connection request")).empty() && is_viewable(card);
        },
        20s));
    auto request = run.reports("approval", "approval").back();
    ASSERT_TRUE(request["approve"].is_object()) << request;
    MonitorRect placed;
    wait_until([&] { return (placed = window_rect(card)).width == 390; }, 10s);
    click_at(placed.x + request["approve"]["x"].get<int>(), placed.y + request["approve"]["y"].get<int>());
    auto both = ask_page(
        run, window, "F5", "text",
        [](const nlohmann::json& report) { return contains(report, "text", "2 of 2 computers online"); },
        30s);
    ASSERT_TRUE(both && contains(*both, "text", "2 of 2 computers online"))
        << (both ? both->dump() : "no report") << run.output();

    // The bench stops answering: frozen, its sockets stay open and its avahi-daemon still
    // announces it.
    ASSERT_EQ(::kill(bench.process->pid(), SIGSTOP), 0);
    const auto frozen_at = Clock::now();
    auto one = ask_page(
        run, window, "F5", "text",
        [](const nlohmann::json& report) { return contains(report, "text", "1 of 2 computers online"); },
        40s);
    const double offline_after = std::chrono::duration<double>(Clock::now() - frozen_at).count();
    ::kill(bench.process->pid(), SIGCONT);
    ASSERT_TRUE(one && contains(*one, "text", "1 of 2 computers online"))
        << (one ? one->dump() : "no report") << run.output();
    std::printf("a silent member showed offline %.1f s after it stopped answering\n", offline_after);
    EXPECT_TRUE(wait_until(
        [&] {
            for (const auto& toast : run.reports("toast"))
                if (toast["message"] == "Bench B went offline") return true;
            return false;
        },
        10s))
        << "no toast for the member that went offline";
    EXPECT_TRUE(run.child.running()) << run.output();
}

// The approval card, the edge pulse and the remote view of one launch, on the two monitors:
// where each maps, what it shows, how it answers and when it goes.
TEST_F(DesktopRun, CoreWindowsOnTwoMonitors)
{
    // A plain client on the right monitor, where the pulse toward the right will lie over it.
    constexpr unsigned long target_colour = 0xc03030;
    ClickTarget target(right_monitor.x + 300, 200, 400, 300, target_colour);
    ASSERT_TRUE(wait_until([&] { return target.ready(); }, 10s)) << "the click target did not map";
    const int target_x = right_monitor.x + 500;
    const int target_y = 350;

    Launch& run = start();
    ASSERT_FALSE(window.empty());
    const auto state
        = nlohmann::json::parse(read_file(Launch::data_directory(home) / "state.json"), nullptr, false);
    ASSERT_TRUE(state.is_object()) << run.output();
    const std::string program_id = state["device"]["identity"]["id"];
    // "main" on the left monitor, away from the click target.
    command_output("xdotool windowmove --sync " + window + " 40 60 2>&1");

    {
        SCOPED_TRACE("approval");
        using velmora::e2e::Node;
        using velmora::e2e::start_node;
        START_NODE(bench, *desktop->lan, 1, "bench");
        START_NODE(laptop, *desktop->lan, 2, "laptop");
        bench.ask("rename_device", { { "name", "Bench B" } });
        laptop.ask("rename_device", { { "name", "Laptop C" } });
        ASSERT_TRUE(bench.wait_for_peer(program_id, 30000ms)) << "the program was not discovered";
        ASSERT_TRUE(laptop.wait_for_peer(program_id, 30000ms)) << "the program was not discovered";

        const auto answered = [](const std::optional<nlohmann::json>& answer) {
            return answer && answer->contains("ok") ? std::string("ok")
                                                    : (answer ? answer->dump() : "no answer");
        };
        EXPECT_EQ(answered(bench.ask("request_join", { { "peerId", program_id } })), "ok");
        std::string card;
        ASSERT_TRUE(wait_until(
            [&] {
                return !(card = window_titled(pid, "Velmora connection request")).empty()
                    && is_viewable(card);
            },
            20s))
            << "no approval window:\n"
            << run.output();
        ASSERT_TRUE(wait_until([&] { return run.reports("approval", "approval").size() == 1; }, 20s));
        EXPECT_EQ(answered(laptop.ask("request_join", { { "peerId", program_id } })), "ok");

        // Top-right of the primary monitor, margin 22.
        const MonitorRect placed = window_rect(card);
        EXPECT_TRUE(same_rect(placed, { left_monitor.x + left_monitor.width - 390 - 22, 22, 390, 292 }))
            << describe(placed);
        auto first = run.reports("approval", "approval").at(0);
        EXPECT_NE(first["text"].get<std::string>().find("Bench B"), std::string::npos) << first;
        EXPECT_TRUE(wait_until([&] { return distinct_window_colours(card) > 8u; }, 20s))
            << "the card looks blank";

        ASSERT_TRUE(first["deny"].is_object()) << first;
        const auto denied_at = Clock::now();
        click_at(placed.x + first["deny"]["x"].get<int>(), placed.y + first["deny"]["y"].get<int>());
        // Closed on the answer, once the refusal reached the first requester, and built again for
        // the request that remains. How long each step took is a figure, so a late card shows
        // which of them was slow.
        EXPECT_TRUE(wait_until([&] { return window_info(card).empty(); }, 20s)) << "the answered card stayed";
        const auto closed_at = Clock::now();
        ASSERT_TRUE(wait_until([&] { return run.reports("approval", "approval").size() == 2; }, 20s))
            << "no card for the second request, " << seconds_between(denied_at, closed_at)
            << " s from the click to the close:\n"
            << run.output();
        std::printf(
            "[ FIGURE ] the answered card closed %.1f s after the click; the next card reported %.1f s "
            "after that\n",
            seconds_between(denied_at, closed_at), seconds_between(closed_at, Clock::now()));
        auto second = run.reports("approval", "approval").at(1);
        EXPECT_NE(second["requestId"], first["requestId"]);
        EXPECT_NE(second["text"].get<std::string>().find("Laptop C"), std::string::npos) << second;
        std::string reopened;
        ASSERT_TRUE(wait_until(
            [&] {
                return !(reopened = window_titled(pid, "Velmora connection request")).empty()
                    && is_viewable(reopened);
            },
            20s));
        const MonitorRect corner { left_monitor.x + left_monitor.width - 390 - 22, 22, 390, 292 };
        MonitorRect again;
        EXPECT_TRUE(wait_until([&] { return same_rect(again = window_rect(reopened), corner); }, 10s))
            << describe(again);
        ASSERT_TRUE(second["deny"].is_object()) << second;
        click_at(again.x + second["deny"]["x"].get<int>(), again.y + second["deny"]["y"].get<int>());
        EXPECT_TRUE(wait_until([&] { return window_info(reopened).empty(); }, 20s)) << "the last card stayed";
    }

    // The overlay has no X window until it first shows.
    std::string overlay;
    // The most colours one picture of the overlay showed, and how many pictures were taken.
    std::size_t colours = 0;
    int samples = 0;
    const auto picture_overlay = [&] {
        colours = std::max(colours, distinct_window_colours(overlay));
        ++samples;
    };
    const auto overlay_shown = [&] {
        if (overlay.empty()) overlay = window_titled(pid, "Velmora edge pulse");
        return !overlay.empty() && window_viewable(overlay);
    };
    {
        SCOPED_TRACE("edge pulse without a compositor");
        EXPECT_FALSE(overlay_shown()) << "the overlay shows with no pulse";
        // Read back from the root while the overlay is up: the target's middle lies outside the
        // pulse and keeps its colour; the right edge beside it is where the pulse draws.
        const int edge_x = right_monitor.x + right_monitor.width - 3;
        const int edge_y = 400;
        const unsigned long edge_before = screen_colour_at(edge_x, edge_y);
        int readings = 0;
        int darkened = 0;
        bool drawn = false;
        for (int attempt = 0; attempt < 6 && !(readings > 0 && drawn); ++attempt) {
            press_in(window, "F7");
            if (!wait_until(overlay_shown, 10s)) continue;
            for (;;) {
                const auto colours
                    = screen_colours_while_viewable(overlay, { { target_x, target_y }, { edge_x, edge_y } });
                if (colours.empty()) break;
                ++readings;
                darkened += colours[0] != target_colour;
                drawn = drawn || colours[1] != edge_before;
            }
        }
        ASSERT_GT(readings, 0) << "the overlay never showed:\n" << run.output();
        EXPECT_EQ(darkened, 0) << "of " << readings
                               << " readings the overlay painted over what lies outside the pulse";
        EXPECT_TRUE(drawn) << "the pulse did not show at the right edge in " << readings << " readings";
        const MonitorRect covered = window_rect(overlay);
        EXPECT_TRUE(same_rect(covered, right_monitor)) << describe(covered);
        EXPECT_TRUE(wait_until([&] { return !window_viewable(overlay); }, 10s)) << "the overlay stayed up";
    }

    if (have_program("xcompmgr")) {
        SCOPED_TRACE("edge pulse with a compositor");
        Child compositor({ "xcompmgr" }, desktop->directory / "xcompmgr.log");
        // Clicked through while it is up, and its middle is clear: the window under it shows
        // through. A pulse missed between two polls is asked for again.
        bool clicked = false;
        bool seen_through = false;
        for (int attempt = 0; attempt < 6 && !(clicked && seen_through && colours > 1); ++attempt) {
            press_in(window, "F7");
            if (!wait_until(overlay_shown, 10s)) continue;
            if (!seen_through || colours <= 1) {
                while (window_viewable(overlay) && (!seen_through || colours <= 1)) {
                    seen_through = seen_through || screen_colour_at(target_x, target_y) == target_colour;
                    picture_overlay();
                }
            } else {
                clicked = click_while_viewable(overlay, target_x, target_y);
            }
        }
        ASSERT_TRUE(clicked) << "the overlay never showed:\n" << run.output();
        EXPECT_TRUE(seen_through) << "the composited overlay hid what lies under it";
        EXPECT_TRUE(wait_until([&] { return target.presses() > 0; }, 10s))
            << "the click at the overlay's place did not reach the window under it";
        const MonitorRect covered = window_rect(overlay);
        EXPECT_TRUE(same_rect(covered, right_monitor)) << describe(covered);
        EXPECT_TRUE(wait_until([&] { return !window_viewable(overlay); }, 10s)) << "the overlay stayed up";
        EXPECT_NE(run.output().find("edge pulse dispatched: velmora://clipboard-pulse, direction=Right"),
            std::string::npos);
        EXPECT_GT(colours, 1u) << "the overlay looks blank in " << samples << " pictures";
    }

    {
        SCOPED_TRACE("remote view");
        press_in(window, "F8");
        std::string view;
        ASSERT_TRUE(wait_until(
            [&] { return !(view = window_titled(pid, "Velmora Remote View")).empty() && is_viewable(view); },
            20s))
            << run.output();
        const auto on_a_monitor
            = [&](MonitorRect r) { return same_rect(r, left_monitor) || same_rect(r, right_monitor); };
        MonitorRect full;
        EXPECT_TRUE(wait_until([&] { return on_a_monitor(full = window_rect(view)); }, 10s))
            << "full screen is not one monitor: " << describe(full);
        const std::string states = command_output("xprop -id " + view + " _NET_WM_STATE");
        for (const char* wanted :
            { "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR" })
            EXPECT_NE(states.find(wanted), std::string::npos) << states;
        EXPECT_TRUE(wait_until([&] { return distinct_window_colours(view) > 1u; }, 20s))
            << "the view looks blank";
        ASSERT_TRUE(wait_until([&] { return !run.reports("pip", "pip").empty(); }, 20s));

        // Each click on the view flips its full screen through the bridge.
        click_at(full.x + full.width / 2, full.y + full.height / 2);
        ASSERT_TRUE(wait_until([&] { return run.reports("toggle", "pip").size() == 1; }, 20s))
            << run.output();
        EXPECT_EQ(run.reports("toggle", "pip").at(0)["fullscreen"], false);
        MonitorRect windowed;
        EXPECT_TRUE(wait_until(
            [&] {
                windowed = window_rect(view);
                return windowed.width == 440 && windowed.height == 278;
            },
            10s))
            << describe(windowed);
        const MonitorRect home_monitor
            = right_monitor.contains(windowed.x + windowed.width / 2, windowed.y + windowed.height / 2)
            ? right_monitor
            : left_monitor;

        click_at(windowed.x + windowed.width / 2, windowed.y + windowed.height / 2);
        ASSERT_TRUE(wait_until([&] { return run.reports("toggle", "pip").size() == 2; }, 20s))
            << run.output();
        EXPECT_EQ(run.reports("toggle", "pip").at(1)["fullscreen"], true);
        EXPECT_TRUE(wait_until([&] { return same_rect(full = window_rect(view), home_monitor); }, 10s))
            << "full screen again should fill " << describe(home_monitor) << ", not " << describe(full);

        press_in(window, "F9");
        EXPECT_TRUE(wait_until([&] { return window_info(view).empty(); }, 20s)) << "the view stayed";
    }
    EXPECT_EQ(run.reports("approval", "approval").size(), 2u) << "a card opened with no request left";
    EXPECT_TRUE(run.child.running()) << run.output();
}

// The program's idle cost with its web processes on each page, shown and then hidden: CPU over
// 30 s each, and proportional memory per process; then hidden for more than a minute, what it
// gave back, and how long the page takes to load again when it shows. Figures, not assertions;
// run only when VELMORA_MEASURE_IDLE is set. VELMORA_MEASURE_PROGRAM names another build of the
// program (the release one) to measure.
TEST_F(DesktopRun, IdleCostFigures)
{
    using velmora::e2e::Node;
    using velmora::e2e::start_node;
    if (std::getenv("VELMORA_MEASURE_IDLE") == nullptr) GTEST_SKIP() << "set VELMORA_MEASURE_IDLE to measure";
    Launch& run = start();
    ASSERT_FALSE(window.empty());
    const auto family = [this] {
        std::vector<pid_t> pids;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t candidate = std::atoi(name.c_str());
            for (pid_t at = candidate; at > 1;) {
                if (at == pid) {
                    pids.push_back(candidate);
                    break;
                }
                std::istringstream stat(read_file("/proc/" + std::to_string(at) + "/stat"));
                pid_t self = 0, parent = 0;
                std::string command, state;
                stat >> self >> command >> state >> parent;
                at = parent;
            }
        }
        return pids;
    };
    const auto name_of = [](pid_t member) {
        const std::string stat = read_file("/proc/" + std::to_string(member) + "/stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) return std::string();
        return stat.substr(open + 1, close - open - 1) + "[" + std::to_string(member) + "]";
    };
    // Clock ticks of user and system time of the program and of each descendant.
    const auto ticks = [&] {
        std::map<std::string, long> by_name;
        for (const pid_t member : family()) {
            const std::string stat = read_file("/proc/" + std::to_string(member) + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            std::string field;
            long utime = 0, stime = 0;
            for (int index = 3; fields >> field; ++index) {
                if (index == 14) utime = std::atol(field.c_str());
                if (index == 15) {
                    stime = std::atol(field.c_str());
                    break;
                }
            }
            by_name[name_of(member)] += utime + stime;
        }
        return by_name;
    };
    // Proportional memory in MiB, per process and in all: what is in memory and what a busy
    // machine put in swap, which it would read back as soon as the program needs it.
    const auto memory = [&] {
        std::string parts;
        long total = 0;
        for (const pid_t member : family()) {
            std::istringstream lines(read_file("/proc/" + std::to_string(member) + "/smaps_rollup"));
            long resident = 0, swapped = 0;
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("Pss:")) resident = std::atol(line.c_str() + 4);
                if (line.starts_with("SwapPss:")) swapped = std::atol(line.c_str() + 8);
            }
            total += resident + swapped;
            parts += " " + name_of(member) + " " + std::to_string((resident + swapped) / 1024);
            if (swapped >= 1024) parts += " (" + std::to_string(swapped / 1024) + " swapped)";
        }
        return std::pair { total / 1024, parts };
    };
    const auto load_average = [] {
        std::string load = read_file("/proc/loadavg");
        return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
    };
    const auto measure = [&](const std::string& page, const char* state, std::chrono::seconds settle) {
        std::this_thread::sleep_for(settle);
        // How many animations run as the shown page's figure starts, and how many snapshots
        // reached the page and how many changes it made meanwhile (a key press asks each).
        const bool shown = std::string_view(state) == "shown";
        const auto page_counts = [&] {
            auto report = ask_page(
                run, window, "F5", "text", [](const nlohmann::json&) { return true; }, 10s);
            return report.value_or(nlohmann::json::object());
        };
        const nlohmann::json at_start = shown ? page_counts() : nlohmann::json::object();
        const std::string running
            = at_start.contains("running") ? std::to_string(at_start["running"].get<int>()) : "-";
        const auto before = ticks();
        const auto from = Clock::now();
        std::this_thread::sleep_for(30s);
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        const auto after = ticks();
        std::string page_changes = "-";
        if (shown) {
            const nlohmann::json at_end = page_counts();
            const auto delta = [&](const char* key) {
                return std::to_string(at_end.value(key, 0) - at_start.value(key, 0));
            };
            page_changes = delta("snapshots") + " snapshots, " + delta("mutations") + " changes";
        }
        const auto percent_of = [&](long spent) {
            return 100.0 * static_cast<double>(spent) / ::sysconf(_SC_CLK_TCK) / seconds;
        };
        long total = 0;
        std::string parts;
        for (const auto& [name, spent] : after) {
            const auto earlier = before.find(name);
            const long used = spent - (earlier == before.end() ? 0 : earlier->second);
            total += used;
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.2f", percent_of(used));
            parts += " " + name + " " + figure;
        }
        const auto [pss, per_process] = memory();
        std::printf(
            "[ FIGURE ] idle %s, %s: %.2f %% of a core over %.0f s (%s); animations running at the start %s; "
            "the page got %s; PSS with swap %ld MiB (%s); load average %s\n",
            page.c_str(), state, percent_of(total), seconds, parts.c_str() + 1, running.c_str(),
            page_changes.c_str(), pss, per_process.c_str() + 1, load_average().c_str());
        std::fflush(stdout);
        std::string key = page + "_" + state;
        std::ranges::replace_if(
            key, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        RecordProperty("idle_cpu_centipercent_" + key, static_cast<int>(percent_of(total) * 100));
    };
    const auto hide = [&] {
        command_output("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
        ASSERT_TRUE(wait_until([&] { return !is_viewable(window); }, 10s));
    };
    const auto show = [&] {
        choose_tray_item("Open Velmora");
        ASSERT_TRUE(wait_until([&] { return is_viewable(window); }, 10s));
    };
    const auto shown_and_hidden = [&](const std::string& page) {
        // Long enough for the attention marks to have run their rounds.
        measure(page, "shown", 10s);
        hide();
        measure(page, "hidden", 3s);
        show();
    };
    const auto page_shows = [&](const std::string& text) {
        auto report = ask_page(
            run, window, "F5", "text",
            [&](const nlohmann::json& report) { return contains(report, "text", text); }, 60s);
        return report && contains(*report, "text", text);
    };

    ASSERT_TRUE(page_shows("Listening for Velmora")) << run.output();
    shown_and_hidden("Nearby, nothing found");

    START_NODE(bench, *desktop->lan, 1, "idle-bench");
    bench.ask("rename_device", { { "name", "Bench B" } });
    ASSERT_TRUE(page_shows("Bench B")) << run.output();
    shown_and_hidden("Nearby with a peer");

    // The bench asks; the card's Approve forms the group, which is then named.
    const auto state
        = nlohmann::json::parse(read_file(Launch::data_directory(home) / "state.json"), nullptr, false);
    ASSERT_TRUE(state.is_object());
    const std::string program_id = state["device"]["identity"]["id"].get<std::string>();
    ASSERT_TRUE(bench.wait_for_peer(program_id, 30000ms)) << "the program was not discovered";
    const auto asked = bench.ask("request_join", { { "peerId", program_id } });
    ASSERT_TRUE(asked && asked->dump().find("\"ok\"") != std::string::npos) << (asked ? asked->dump() : "");
    std::string card;
    ASSERT_TRUE(wait_until(
        [&] {
            return !(card = window_titled(pid, "Velmora connection request")).empty() && is_viewable(card)
                && !run.reports("approval", "approval").empty();
        },
        30s))
        << run.output();
    auto request = run.reports("approval", "approval").back();
    ASSERT_TRUE(request["approve"].is_object()) << request;
    MonitorRect placed;
    wait_until([&] { return (placed = window_rect(card)).width == 390; }, 10s);
    click_at(placed.x + request["approve"]["x"].get<int>(), placed.y + request["approve"]["y"].get<int>());
    ASSERT_TRUE(page_shows("Name this group")) << run.output();
    press_in(window, "Return");
    ASSERT_TRUE(page_shows("2 of 2 computers online")) << run.output();
    ASSERT_TRUE(wait_until(
        [&] {
            auto report = ask_page(
                run, window, "F5", "text", [](const nlohmann::json&) { return true; }, 10s);
            return report && !contains(*report, "text", "Name this group");
        },
        30s));
    shown_and_hidden("the group and its layout editor");

    // The page writes its section titles in capitals.
    auto settings = ask_page(
        run, window, "F2", "opened",
        [](const nlohmann::json& report) { return contains(report, "text", "Pause input sharing"); }, 20s);
    ASSERT_TRUE(settings && contains(*settings, "text", "Pause input sharing")) << run.output();
    shown_and_hidden("Settings");

    // Hidden for more than a minute: the main page's process has ended; shown again, the page
    // loads anew.
    hide();
    const auto hidden_at = Clock::now();
    const bool released = wait_until(
        [&] { return run.output().find("window main: hidden for 60 s") != std::string::npos; }, 90s);
    std::this_thread::sleep_for(5s);
    const auto [pss, per_process] = memory();
    std::printf("[ FIGURE ] hidden %.0f s, main's process %s: PSS with swap %ld MiB (%s); load average %s\n",
        seconds_between(hidden_at, Clock::now()), released ? "ended" : "still there", pss,
        per_process.c_str() + 1, load_average().c_str());
    RecordProperty("hidden_pss_mib", static_cast<int>(pss));
    const std::size_t pages_before = run.reports("page").size();
    const auto shown_at = std::chrono::system_clock::now();
    show();
    ASSERT_TRUE(wait_until([&] { return run.reports("page").size() > pages_before; }, 20s)) << run.output();
    std::string loaded_again = run.output();
    loaded_again = loaded_again.substr(loaded_again.find("window main: shown again"));
    const auto loaded = log_time_of(loaded_again, "window main: page loaded");
    ASSERT_TRUE(loaded) << run.output();
    std::printf("[ FIGURE ] tray's Open to main's page loaded again: %.0f ms\n",
        (*loaded - seconds_of_day(shown_at)) * 1000);
    EXPECT_TRUE(wait_until([&] { return distinct_window_colours(window) > 8u; }, 30s))
        << "blank after the reload";
    EXPECT_TRUE(launch->child.running()) << "the program ended while idle:\n" << launch->output();
}

} // namespace
