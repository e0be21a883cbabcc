#include "base/log_capture.hpp"
#include "platform/sim/sim_shell_host.hpp"
#include "shell/app_windows.hpp"
#include "shell/firewall_rule.hpp"
#include "shell/permission_monitor.hpp"
#include "shell/pulse_overlay.hpp"

#include <algorithm>
#include <csignal>
#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace velmora::shell {
namespace {

using core::FirewallStatus;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// ---- permission monitor ----

struct MonitorRig {
    core::ProcessFlags flags;
    ManualClock clock;
    std::deque<FirewallStatus> verdicts;
    std::vector<std::string> calls;
    int checks = 0;

    PermissionMonitor make(bool minimized = false)
    {
        PermissionMonitorActions actions;
        actions.check_firewall_access = [this] {
            ++checks;
            auto verdict = verdicts.empty() ? FirewallStatus::Unknown : verdicts.front();
            if (!verdicts.empty()) verdicts.pop_front();
            return verdict;
        };
        auto record = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        actions.start_input_capture = record("capture");
        actions.start_clipboard_watcher = record("watcher");
        actions.release_remote_held_input = record("release");
        actions.end_lease_for_missing_permissions = record("end lease");
        actions.close_approval_window = record("close approval");
        actions.bring_main_window_to_front = record("main to front");
        actions.hide_main_window_to_tray = record("hide main");
        actions.refresh_discovery = record("refresh");
        actions.emit_snapshot = record("snapshot");
        return PermissionMonitor(flags, std::move(actions), minimized, clock);
    }
    // A pass, then the second the thread sleeps after it.
    void pass(PermissionMonitor& monitor)
    {
        monitor.run_pass();
        clock.advance(1s);
    }
};

TEST(PermissionMonitor, AllowedAtStartStartsCaptureOnceRefreshesAndLogs)
{
    CapturedLog logs;
    MonitorRig rig;
    rig.verdicts = { FirewallStatus::Allowed };
    auto monitor = rig.make();
    rig.pass(monitor);
    EXPECT_TRUE(rig.flags.permissions_complete());
    EXPECT_THAT(rig.calls, ElementsAre("capture", "watcher", "refresh", "snapshot"));
    EXPECT_TRUE(
        logs.contains("System permissions: ready=true, capture=true, control=true, screen=true, network=1"));
    // Complete: the next check waits 30 whole seconds.
    for (int second = 1; second < 30; ++second)
        rig.pass(monitor);
    EXPECT_EQ(rig.checks, 1);
    rig.pass(monitor);
    EXPECT_EQ(rig.checks, 2);
    EXPECT_THAT(rig.calls, ElementsAre("capture", "watcher", "refresh", "snapshot"))
        << "unknown keeps allowed";
}

TEST(PermissionMonitor, BlockedChecksEveryFiveSecondsAndARecheckAtOnce)
{
    CapturedLog logs;
    MonitorRig rig;
    rig.verdicts = { FirewallStatus::Blocked, FirewallStatus::Blocked, FirewallStatus::Allowed };
    auto monitor = rig.make(true);
    rig.pass(monitor);
    EXPECT_FALSE(rig.flags.permissions_complete());
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_TRUE(logs.contains("ready=false, capture=true, control=true, screen=true, network=2"));
    for (int second = 1; second < 5; ++second)
        rig.pass(monitor);
    EXPECT_EQ(rig.checks, 1);
    rig.pass(monitor);
    EXPECT_EQ(rig.checks, 2);
    rig.flags.request_permission_recheck();
    rig.pass(monitor);
    EXPECT_EQ(rig.checks, 3);
    EXPECT_TRUE(rig.flags.permissions_complete());
    // Regained later than the first pass: "--minimized" no longer hides main.
    EXPECT_THAT(rig.calls, ElementsAre("capture", "watcher", "refresh", "snapshot"));
}

// Between checks nothing can change the answer: the thread sleeps until the next check is due,
// and a recheck or the exit wakes it at once.
TEST(PermissionMonitor, SleepsUntilTheNextCheckAndWakesForARecheckOrTheExit)
{
    MonitorRig rig;
    rig.verdicts = { FirewallStatus::Blocked, FirewallStatus::Allowed };
    auto monitor = rig.make();
    EXPECT_EQ(monitor.until_next_check(), 0s) << "the first pass checks at once";
    monitor.run_pass();
    EXPECT_EQ(monitor.until_next_check(), 5s) << "blocked: every 5 s";
    rig.clock.advance(2s);
    EXPECT_EQ(monitor.until_next_check(), 3s);
    rig.clock.advance(3s);
    EXPECT_EQ(monitor.until_next_check(), 0s);
    monitor.run_pass();
    EXPECT_EQ(rig.checks, 2);
    EXPECT_EQ(monitor.until_next_check(), 30s) << "allowed: every 30 s";

    // A wait far longer than the test is ended by the recheck, then by the stop.
    for (const bool by_recheck : { true, false }) {
        std::optional<bool> woken;
        std::thread sleeper([&] { woken = rig.flags.wait_for_permission_recheck(std::chrono::hours(1)); });
        if (by_recheck)
            rig.flags.request_permission_recheck();
        else
            rig.flags.stop_permission_monitor();
        sleeper.join();
        ASSERT_TRUE(woken.has_value());
        EXPECT_EQ(*woken, by_recheck);
        if (by_recheck) EXPECT_TRUE(rig.flags.take_permission_recheck());
    }
    EXPECT_TRUE(rig.flags.permission_monitor_stopped());
    EXPECT_FALSE(rig.flags.wait_for_permission_recheck(std::chrono::hours(1))) << "stopped for good";
}

TEST(PermissionMonitor, LossWithdrawsAndRegainDoesNotStartCaptureAgain)
{
    MonitorRig rig;
    rig.verdicts = { FirewallStatus::Allowed, FirewallStatus::Blocked, FirewallStatus::Unknown,
        FirewallStatus::Allowed };
    auto monitor = rig.make(true);
    rig.pass(monitor);
    EXPECT_THAT(rig.calls, ElementsAre("capture", "watcher", "hide main", "refresh", "snapshot"));
    rig.calls.clear();
    rig.flags.request_permission_recheck();
    rig.pass(monitor);
    EXPECT_FALSE(rig.flags.permissions_complete());
    EXPECT_THAT(rig.calls,
        ElementsAre("release", "end lease", "close approval", "main to front", "refresh", "snapshot"));
    rig.calls.clear();
    // Unknown after a blocked answer stays blocked.
    rig.flags.request_permission_recheck();
    rig.pass(monitor);
    EXPECT_FALSE(rig.flags.permissions_complete());
    EXPECT_TRUE(rig.calls.empty());
    rig.flags.request_permission_recheck();
    rig.pass(monitor);
    EXPECT_TRUE(rig.flags.permissions_complete());
    EXPECT_THAT(rig.calls, ElementsAre("refresh", "snapshot"));
}

TEST(PermissionMonitor, ReadinessRule)
{
    EXPECT_TRUE(permissions_ready(FirewallStatus::Allowed, false));
    EXPECT_FALSE(permissions_ready(FirewallStatus::Blocked, true));
    EXPECT_TRUE(permissions_ready(FirewallStatus::Unknown, true));
    EXPECT_FALSE(permissions_ready(FirewallStatus::Unknown, false));
    EXPECT_FALSE(permissions_ready(FirewallStatus::NotChecked, true));
}

// ---- firewall texts and the verdict process ----

TEST(FirewallRule, QuotesEverySingleQuoteKind)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "C:\\Users\\Ann\\velmora.exe", "C:\\Users\\Ann\\velmora.exe" },
        { "C:\\Users\\O'Brien", "C:\\Users\\O''Brien" },
        { "\u2018a\u2019b\u201Ac\u201Bd", "\u2018\u2018a\u2019\u2019b\u201A\u201Ac\u201B\u201Bd" },
        { "''", "''''" },
        { "\u201C\"", "\u201C\"" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(quote_powershell_literal(in), out) << in;
}

TEST(FirewallRule, EncodesUtf16LittleEndianWithSurrogatePairs)
{
    EXPECT_EQ(encode_utf16le("A\u00e9\U0001F600"),
        (std::vector<std::uint8_t> { 0x41, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE }));
    // "exit 0" as PowerShell takes it.
    EXPECT_EQ(encode_powershell_command("exit 0"), "ZQB4AGkAdAAgADAA");
}

TEST(FirewallRule, RuleNameFollowsTheLowerCasedPath)
{
    const auto name = firewall_rule_name("C:\\Program Files\\Velmora\\velmora.exe");
    EXPECT_EQ(name, firewall_rule_name("c:\\program files\\VELMORA\\Velmora.EXE"));
    EXPECT_NE(name, firewall_rule_name("D:\\Velmora\\velmora.exe"));
    EXPECT_THAT(name, ::testing::MatchesRegex("Velmora-Access-[0-9a-f]{64}"));
    // sha256("abc")
    EXPECT_EQ(firewall_rule_name("ABC"),
        "Velmora-Access-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FirewallRule, ScriptsCarryTheQuotedPathAndTheUnquotedName)
{
    const std::string path = "C:\\Users\\O'Brien\\velmora.exe";
    EXPECT_THAT(firewall_check_script(path),
        ::testing::StartsWith("$program = 'C:\\Users\\O''Brien\\velmora.exe'\n"));
    const auto rule = firewall_rule_script(path);
    EXPECT_THAT(rule, HasSubstr("-Name '" + firewall_rule_name(path) + "'"));
    EXPECT_THAT(rule, HasSubstr("-Program 'C:\\Users\\O''Brien\\velmora.exe'"));
    EXPECT_THAT(rule, HasSubstr("-DisplayName 'Velmora - Local network'"));
    EXPECT_EQ(firewall_launcher_script(path),
        "Start-Process -FilePath (Join-Path $PSHOME 'powershell.exe') -Verb RunAs -WindowStyle Hidden "
        "-ArgumentList '-NoProfile -NonInteractive -EncodedCommand "
            + encode_powershell_command(rule) + "'");
}

TEST(FirewallRule, HelpersAreStartedByAbsolutePaths)
{
    const auto helpers = windows_helpers("C:\\Windows\\System32", "C:\\Windows");
    EXPECT_EQ(helpers.powershell, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_EQ(helpers.explorer, "C:\\Windows\\explorer.exe");
    EXPECT_EQ(helpers.control, "C:\\Windows\\System32\\control.exe");
    const auto command = powershell_command(helpers.powershell, "exit 0");
    EXPECT_EQ(command.program, helpers.powershell);
    EXPECT_THAT(command.arguments,
        ElementsAre("-NoProfile", "-NonInteractive", "-EncodedCommand", "ZQB4AGkAdAAgADAA"));
    // A bare name is refused rather than looked up.
    EXPECT_FALSE(platform::start_hidden_process({ "sh", { "-c", "exit 0" } }));
}

TEST(FirewallRule, VerdictProcessExitCodesAndTheLimit)
{
    const std::vector<std::pair<std::string, FirewallStatus>> cases
        = { { "exit 0", FirewallStatus::Allowed }, { "exit 2", FirewallStatus::Blocked },
              { "exit 5", FirewallStatus::Unknown }, { "kill -9 $$", FirewallStatus::Unknown } };
    for (const auto& [script, verdict] : cases)
        EXPECT_EQ(
            run_verdict_process(platform::start_hidden_process, { "/bin/sh", { "-c", script } }), verdict)
            << script;
    EXPECT_EQ(run_verdict_process(platform::start_hidden_process, { "/nonexistent/powershell.exe", {} }),
        FirewallStatus::Unknown);

    // A check that never ends is killed at the limit and leaves no process behind.
    long pid = 0;
    HiddenProcessStarter remember = [&pid](const platform::HiddenCommand& command) {
        auto started = platform::start_hidden_process(command);
        if (started) pid = (*started)->id();
        return started;
    };
    EXPECT_EQ(
        run_verdict_process(remember, { "/bin/sleep", { "60" } }, { 20ms, 1s }), FirewallStatus::Unknown);
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the hung check is still running";
}

TEST(FirewallRule, CapabilitySettingsWithoutAFirewallConsent)
{
    const CapabilitySettings linux_settings { .system = model::Platform::Linux };
    EXPECT_TRUE(open_capability_settings(linux_settings, "network"));
    for (const char* id : { "inputCapture", "notifications", "networkSettings", "Network" }) {
        auto opened = open_capability_settings(linux_settings, id);
        ASSERT_FALSE(opened) << id;
        EXPECT_EQ(opened.error().user_text(), "This capability does not require a Linux permission request");
    }
    EXPECT_EQ(check_firewall_access(linux_settings), FirewallStatus::Allowed);

    // With helpers, the ids start their helper by its absolute path and do not wait for it.
    std::vector<platform::HiddenCommand> started;
    CapabilitySettings windows { windows_helpers("C:\\W\\System32", "C:\\W"), "C:\\V\\velmora.exe",
        [&started](
            const platform::HiddenCommand& command) -> Result<std::unique_ptr<platform::HiddenProcess>> {
            started.push_back(command);
            return fail("not on this system");
        } };
    EXPECT_FALSE(open_capability_settings(windows, "notifications"));
    EXPECT_FALSE(open_capability_settings(windows, "network"));
    auto unneeded = open_capability_settings(windows, "inputCapture");
    ASSERT_FALSE(unneeded);
    EXPECT_EQ(unneeded.error().user_text(), "This capability does not require a Windows permission request");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].program, "C:\\W\\explorer.exe");
    EXPECT_THAT(started[0].arguments, ElementsAre("ms-settings:notifications"));
    EXPECT_EQ(started[1].program, "C:\\W\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_EQ(check_firewall_access(windows), FirewallStatus::Unknown);
}

// ---- pulse overlay ----

platform::PhysicalRect rect(int x, int y, int width, int height)
{
    return { x, y, width, height };
}

TEST(PulseMonitor, ChoosesTheOuterEdgeNearestTheMiddle)
{
    using model::ScreenEdge;
    struct Case {
        std::vector<platform::PhysicalRect> monitors;
        ScreenEdge edge;
        std::size_t chosen;
    };
    const std::vector<Case> cases = {
        { { rect(0, 0, 1920, 1080), rect(1920, 0, 1920, 1080), rect(3840, 0, 1920, 1080) }, ScreenEdge::Right,
            2 },
        { { rect(0, 0, 1920, 1080), rect(1920, 0, 1920, 1080), rect(3840, 0, 1920, 1080) }, ScreenEdge::Left,
            0 },
        // Two stacked at the right end of a taller desktop: nearer the vertical centre wins.
        { { rect(0, 0, 1000, 3000), rect(1000, 0, 800, 1000), rect(1000, 1000, 800, 1000) },
            ScreenEdge::Right, 2 },
        // Equal offsets: the one listed first.
        { { rect(0, 0, 1000, 2000), rect(1000, 0, 800, 1000), rect(1000, 1000, 800, 1000) },
            ScreenEdge::Right, 1 },
        // Offset top-left monitor: nearest the bounds' top-left corner.
        { { rect(0, 200, 1920, 1080), rect(1920, 0, 1920, 1080) }, ScreenEdge::TopLeft, 0 },
        { { rect(0, 200, 1920, 1080), rect(1920, 0, 1920, 1080) }, ScreenEdge::TopRight, 1 },
        { { rect(0, 0, 1920, 1080), rect(0, 1080, 1920, 1080) }, ScreenEdge::Bottom, 1 },
        { { rect(0, 0, 1920, 1080) }, ScreenEdge::BottomRight, 0 },
    };
    for (std::size_t index = 0; index < cases.size(); ++index)
        EXPECT_EQ(pick_pulse_monitor(cases[index].monitors, cases[index].edge), cases[index].chosen)
            << "case " << index;
}

// Runtime waits recorded, run when the test says.
struct DelayQueue {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waiting;
    RuntimeDelay delay()
    {
        return [this](std::chrono::milliseconds after, std::function<void()> work) {
            waiting.emplace_back(after, std::move(work));
        };
    }
    // Runs every wait of `length` queued so far.
    void elapse(std::chrono::milliseconds length)
    {
        auto due = std::move(waiting);
        waiting.clear();
        for (auto& [after, work] : due)
            if (after == length)
                work();
            else
                waiting.emplace_back(after, std::move(work));
    }
};

struct PulseRig {
    platform::SimShellHost host;
    core::ProcessFlags flags;
    DelayQueue delays;
    PulseOverlay overlay { host, host, flags, delays.delay() };

    PulseRig()
    {
        host.set_monitors({ { rect(0, 0, 1920, 1080), rect(0, 0, 1920, 1040), 1, true },
            { rect(1920, 0, 1280, 1024), rect(1920, 24, 1280, 1000), 1, false } });
        host.start({});
        host.run_until_idle();
    }
    model::ClipboardPulseEvent clipboard(model::ScreenEdge edge)
    {
        model::ClipboardPulseEvent pulse;
        pulse.originName = "Desk";
        pulse.direction = edge;
        return pulse;
    }
    std::size_t pulse_events() const
    {
        std::size_t count = 0;
        for (const auto& event : host.events())
            count += event.event.starts_with("velmora://") && event.event.ends_with("-pulse");
        return count;
    }
    const platform::SimWindow& window() const
    {
        return host.sim_windows().at(std::string(pulse_window_label));
    }
    // The page's report that it has drawn a frame showing no pulse, every pulse sent so far
    // having reached it.
    void page_ready() { overlay.page_ready(pulse_events()); }
};

TEST(PulseOverlay, WindowIsClickThroughAndCoversTheChosenWorkArea)
{
    PulseRig rig;
    rig.host.set_cursor(model::PixelPoint { 1920, 10 });
    ASSERT_TRUE(rig.overlay.ensure_pulse_window());
    rig.page_ready();
    const auto& window = rig.window();
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(window.ignores_cursor);
    EXPECT_FALSE(window.shadow);
    EXPECT_FALSE(window.attributes.focusable);
    EXPECT_TRUE(window.attributes.transparent);
    // No frame of the window manager's takes the clicks meant for what lies under it.
    EXPECT_EQ(window.attributes.management, platform::WindowManagement::Unmanaged);
    // The cursor's monitor (its left edge is inclusive).
    EXPECT_EQ(window.position, (model::PixelPoint { 1920, 24 }));
    EXPECT_EQ(window.outer_size, (platform::PhysicalSize { 1280, 1000 }));

    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Left));
    rig.host.run_until_idle();
    EXPECT_EQ(rig.window().position, (model::PixelPoint { 0, 0 }));
    EXPECT_EQ(rig.window().outer_size, (platform::PhysicalSize { 1920, 1040 }));
    EXPECT_TRUE(rig.window().visible);
}

bool covers(const std::vector<platform::PhysicalRect>& shape, int x, int y)
{
    return std::ranges::any_of(shape, [&](const platform::PhysicalRect& r) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    });
}

// Without a compositor the overlay's clear parts would paint black: it is cut to where the pulse
// draws, and a compositor that comes later gets the whole window back.
TEST(PulseOverlay, CutToThePulseWhileTheScreenIsNotComposited)
{
    PulseRig rig;
    ASSERT_TRUE(rig.overlay.ensure_pulse_window());
    rig.page_ready();
    rig.host.set_composited(false);
    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Left));
    rig.host.run_until_idle();
    rig.delays.elapse(0ms);
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.window().visible);
    EXPECT_EQ(rig.pulse_events(), 1u);
    ASSERT_TRUE(rig.window().shape.has_value());
    EXPECT_TRUE(covers(*rig.window().shape, 2, 520)) << "the left edge of the 1920 x 1040 work area";
    EXPECT_FALSE(covers(*rig.window().shape, 960, 520)) << "the middle";

    rig.host.set_composited(true);
    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Left));
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.window().shape.has_value());
    EXPECT_TRUE(rig.window().visible);
}

// Each shape touches the sides it names, stays inside the window and keeps off its middle and
// the sides it does not name.
TEST(PulseShape, HugsTheNamedEdges)
{
    using model::ScreenEdge;
    struct Case {
        PulseKind kind;
        ScreenEdge edge;
        int scale;
        // Points (x, y) that must be covered and points that must not.
        std::vector<std::pair<int, int>> covered;
        std::vector<std::pair<int, int>> clear;
    };
    const platform::PhysicalSize area { 1600, 900 };
    const std::vector<Case> cases = {
        { PulseKind::Clipboard, ScreenEdge::Right, 1, { { 1599, 450 }, { 1580, 10 }, { 800, 860 } },
            { { 1570, 450 }, { 0, 450 }, { 800, 0 } } },
        { PulseKind::Clipboard, ScreenEdge::Top, 1, { { 800, 0 }, { 5, 20 } }, { { 800, 30 }, { 0, 450 } } },
        // The notice grows with the scale; the band too.
        { PulseKind::Clipboard, ScreenEdge::Left, 2, { { 40, 450 }, { 800, 800 } },
            { { 60, 450 }, { 800, 700 } } },
        // The corner disc: its corner, not the far end of either side.
        { PulseKind::Clipboard, ScreenEdge::TopLeft, 1, { { 0, 0 }, { 130, 10 }, { 10, 130 } },
            { { 120, 120 }, { 1599, 0 }, { 0, 899 - 200 } } },
        { PulseKind::Clipboard, ScreenEdge::BottomRight, 1, { { 1599, 899 }, { 1470, 890 } },
            { { 1500, 800 }, { 1599, 0 } } },
        // A connection corner: both bars, no notice.
        { PulseKind::Connection, ScreenEdge::BottomLeft, 1, { { 0, 10 }, { 1590, 899 }, { 11, 450 } },
            { { 12, 450 }, { 800, 860 }, { 1599, 450 }, { 800, 0 } } },
        { PulseKind::Connection, ScreenEdge::Right, 1, { { 1599, 0 }, { 1588, 899 } },
            { { 1587, 450 }, { 800, 860 } } },
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        const auto shape = pulse_shape(c.kind, c.edge, area, c.scale);
        SCOPED_TRACE("case " + std::to_string(index));
        ASSERT_FALSE(shape.empty());
        for (const auto& r : shape)
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= area.width
                && r.y + r.height <= area.height);
        EXPECT_FALSE(covers(shape, area.width / 2, area.height / 2));
        for (const auto& [x, y] : c.covered)
            EXPECT_TRUE(covers(shape, x, y)) << x << "," << y;
        for (const auto& [x, y] : c.clear)
            EXPECT_FALSE(covers(shape, x, y)) << x << "," << y;
    }
}

// A window smaller than the pulse's sizes is covered at most, never overrun.
TEST(PulseShape, StaysInsideASmallWindow)
{
    for (const auto kind : { PulseKind::Clipboard, PulseKind::Connection })
        for (const auto edge : { model::ScreenEdge::Left, model::ScreenEdge::TopRight }) {
            const auto shape = pulse_shape(kind, edge, { 20, 10 }, 1);
            for (const auto& r : shape)
                EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= 20 && r.y + r.height <= 10);
        }
    EXPECT_TRUE(pulse_shape(PulseKind::Clipboard, model::ScreenEdge::Left, { 0, 0 }, 1).empty());
}

TEST(PulseOverlay, ANewerPulseCancelsTheRestOfTheOlder)
{
    PulseRig rig;
    ASSERT_TRUE(rig.overlay.ensure_pulse_window());
    rig.page_ready();
    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Left));
    rig.host.run_until_idle();
    // Shown, not yet delivered: the second pulse comes first.
    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Right));
    rig.host.run_until_idle();
    EXPECT_EQ(rig.window().position.x, 1920) << "moved to the second pulse's monitor";
    rig.delays.elapse(0ms);
    rig.host.run_until_idle();
    ASSERT_EQ(rig.pulse_events(), 1u);
    EXPECT_THAT(rig.host.events().back().payload_json, HasSubstr("\"right\""));
    // The first pulse was never delivered, so its hold never started: one hold waits.
    ASSERT_EQ(rig.delays.waiting.size(), 1u);
    rig.page_ready();
    rig.delays.elapse(1200ms);
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.window().visible);
}

// A connection pulse shown and delivered, then a clipboard pulse requested within its hold.
class ConnectionThenClipboardPulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.overlay.ensure_pulse_window());
        rig.page_ready();
        model::ConnectionPulseEvent connection;
        connection.peerName = "Desk";
        connection.direction = model::ScreenEdge::Left;
        rig.overlay.request_connection_pulse(connection);
        rig.host.run_until_idle();
        rig.delays.elapse(0ms);
        rig.host.run_until_idle();
        rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Right));
        rig.host.run_until_idle();
    }
    PulseRig rig;
};

TEST_F(ConnectionThenClipboardPulse, ConnectionHoldDoesNotHideTheClipboardPulse)
{
    rig.delays.elapse(800ms);
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.window().visible);
}

TEST_F(ConnectionThenClipboardPulse, OnlyTheNewestHoldHides)
{
    rig.delays.elapse(0ms);
    rig.host.run_until_idle();
    EXPECT_EQ(rig.pulse_events(), 2u);
    rig.page_ready();
    rig.delays.elapse(800ms);
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.window().visible);
    rig.delays.elapse(1200ms);
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.window().visible) << "the newest pulse's hold hides it";
    EXPECT_TRUE(rig.delays.waiting.empty());
}

TEST(PulseOverlay, AClosedOverlayIsRecreatedByTheNextPulse)
{
    PulseRig rig;
    ASSERT_TRUE(rig.overlay.ensure_pulse_window());
    rig.page_ready();
    rig.host.destroy_window(std::string(pulse_window_label));
    rig.host.run_until_idle();
    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Right));
    rig.host.run_until_idle();
    EXPECT_EQ(rig.host.builds(pulse_window_label), 2);
    EXPECT_TRUE(rig.window().visible);
    EXPECT_TRUE(rig.window().ignores_cursor);
}

// The page draws its first frame while the window is up, so the start-up show lets it do so
// with nothing on the screen; the first pulse then waits for the page's ready report, never
// for a frame the page has yet to draw, and a pulse shown meanwhile is not hidden by it.
TEST(PulseOverlay, TheStartUpShowPaintsNothingAndEndsAtTheReadyReport)
{
    struct Case {
        const char* why;
        bool pulse_before_ready;
        bool ready_comes;
        // After the ready report (or the prime limit): shown, and pulse events delivered.
        bool visible;
        std::size_t events;
    };
    const Case cases[] = {
        { "no pulse: hidden at the report", false, true, false, 0 },
        { "no report: hidden at the limit", false, false, false, 0 },
        { "a pulse during the start-up show is delivered at the report and stays up", true, true, true, 1 },
        { "a pulse with no report is delivered after the ready wait", true, false, true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PulseRig rig;
        ASSERT_TRUE(rig.overlay.ensure_pulse_window());
        rig.overlay.prime_pulse_window();
        rig.host.run_until_idle();
        ASSERT_TRUE(rig.window().visible);
        ASSERT_TRUE(rig.window().shape.has_value());
        EXPECT_TRUE(rig.window().shape->empty()) << "the start-up show paints nothing";
        if (c.pulse_before_ready) {
            rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Right));
            rig.host.run_until_idle();
            rig.delays.elapse(0ms);
            rig.host.run_until_idle();
            EXPECT_EQ(rig.pulse_events(), 0u) << "delivered before the page was ready";
        }
        if (c.ready_comes) {
            rig.page_ready();
        } else {
            rig.delays.elapse(PulseConfig {}.ready_wait);
            rig.delays.elapse(PulseConfig {}.prime_limit);
        }
        rig.host.run_until_idle();
        EXPECT_EQ(rig.window().visible, c.visible);
        EXPECT_EQ(rig.pulse_events(), c.events);
        if (c.events == 0) continue;
        // The hold counts from the delivery.
        rig.delays.elapse(PulseConfig {}.prime_limit);
        rig.host.run_until_idle();
        EXPECT_TRUE(rig.window().visible) << "the start-up show's limit hid the pulse";
        rig.page_ready();
        rig.delays.elapse(PulseConfig {}.clipboard_hold);
        rig.host.run_until_idle();
        EXPECT_FALSE(rig.window().visible);
    }
}

// The page says when it has taken a pulse off. Its hold over, a pulse goes only once its page
// has taken it off, or after the end wait: a starved page may draw it late, never too briefly.
TEST(PulseOverlay, APulseGoesAtItsHoldOnlyOnceItsPageTookItOff)
{
    struct Case {
        const char* why;
        bool taken_off_in_the_hold;
        bool taken_off_after_the_hold;
        // After the hold, and after what follows it.
        bool visible_after_the_hold;
        bool visible_at_the_end;
    };
    const Case cases[] = {
        { "taken off within the hold: hidden at the hold", true, false, false, false },
        { "taken off after the hold: hidden then", false, true, true, false },
        { "never taken off: hidden after the end wait", false, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PulseRig rig;
        ASSERT_TRUE(rig.overlay.ensure_pulse_window());
        rig.page_ready();
        rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Right));
        rig.host.run_until_idle();
        rig.delays.elapse(0ms);
        rig.host.run_until_idle();
        ASSERT_EQ(rig.pulse_events(), 1u);
        if (c.taken_off_in_the_hold) rig.page_ready();
        rig.delays.elapse(PulseConfig {}.clipboard_hold);
        rig.host.run_until_idle();
        EXPECT_EQ(rig.window().visible, c.visible_after_the_hold);
        if (c.taken_off_after_the_hold)
            rig.page_ready();
        else
            rig.delays.elapse(PulseConfig {}.end_wait);
        rig.host.run_until_idle();
        EXPECT_EQ(rig.window().visible, c.visible_at_the_end);
        // Whatever still waits changes nothing.
        rig.delays.elapse(PulseConfig {}.end_wait);
        rig.host.run_until_idle();
        EXPECT_FALSE(rig.window().visible);
    }
    // The end wait of a pulse that a newer one replaced hides nothing.
    PulseRig rig;
    ASSERT_TRUE(rig.overlay.ensure_pulse_window());
    rig.page_ready();
    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Right));
    rig.host.run_until_idle();
    rig.delays.elapse(0ms);
    rig.host.run_until_idle();
    rig.delays.elapse(PulseConfig {}.clipboard_hold);
    rig.host.run_until_idle();
    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Right));
    rig.host.run_until_idle();
    rig.delays.elapse(0ms);
    rig.host.run_until_idle();
    rig.delays.elapse(PulseConfig {}.end_wait);
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.window().visible) << "the older pulse's end wait hid the newer";
}

// The page's report that it took a pulse off may cross the next pulse on its way: a report
// sent before the newest pulse reached the page ends nothing, and the newest stays up until
// its own report (or its end wait).
TEST(PulseOverlay, AReportThatCrossedANewerPulseEndsNothing)
{
    PulseRig rig;
    ASSERT_TRUE(rig.overlay.ensure_pulse_window());
    rig.page_ready();
    const auto pulse = [&] {
        rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Right));
        rig.host.run_until_idle();
        rig.delays.elapse(0ms);
        rig.host.run_until_idle();
    };
    pulse();
    pulse();
    ASSERT_EQ(rig.pulse_events(), 2u);
    rig.overlay.page_ready(1);
    rig.delays.elapse(PulseConfig {}.clipboard_hold);
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.window().visible) << "the first pulse's end hid the second";
    rig.overlay.page_ready(2);
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.window().visible);
}

// A page loaded again (its web process ended) listens only once it reports again.
TEST(PulseOverlay, APageLoadedAgainIsWaitedForAgain)
{
    PulseRig rig;
    ASSERT_TRUE(rig.overlay.ensure_pulse_window());
    rig.page_ready();
    rig.overlay.page_lost();
    rig.overlay.request_clipboard_pulse(rig.clipboard(model::ScreenEdge::Left));
    rig.host.run_until_idle();
    rig.delays.elapse(0ms);
    rig.host.run_until_idle();
    EXPECT_EQ(rig.pulse_events(), 0u);
    rig.page_ready();
    rig.host.run_until_idle();
    EXPECT_EQ(rig.pulse_events(), 1u);
    // The wait that was started ends without a second delivery.
    rig.delays.elapse(PulseConfig {}.ready_wait);
    rig.host.run_until_idle();
    EXPECT_EQ(rig.pulse_events(), 1u);
}

// ---- approval and remote-view windows ----

struct WindowsRig {
    platform::SimShellHost host;
    core::ProcessFlags flags;
    int main_raised = 0;
    AppWindows windows { host, host, flags, [this] { ++main_raised; } };
    WindowsRig()
    {
        flags.set_permissions_complete(true);
        host.start({});
        host.run_until_idle();
    }
};

TEST(AppWindows, CornerPositions)
{
    const auto monitor = rect(0, 0, 1920, 1080);
    EXPECT_EQ(
        corner_position(monitor, { 390, 292 }, WindowCorner::TopRight, 22), (model::PixelPoint { 1508, 22 }));
    EXPECT_EQ(corner_position(monitor, { 440, 278 }, WindowCorner::BottomRight, 22),
        (model::PixelPoint { 1458, 780 }));
    const auto far = rect(2147483000, -2147483000, 2000, 100);
    const auto placed = corner_position(far, { 10, 10000 }, WindowCorner::BottomRight, 22);
    EXPECT_EQ(placed.x, 2147483647);
    EXPECT_EQ(placed.y, -2147483648);
}

TEST(AppWindows, ApprovalOpensOnlyWithPermissionsAndIsReusedWhileOpen)
{
    WindowsRig rig;
    rig.flags.set_permissions_complete(false);
    rig.windows.open_approval_window();
    rig.host.run_until_idle();
    EXPECT_EQ(rig.main_raised, 1);
    EXPECT_FALSE(rig.host.has_window(approval_window_label));

    rig.flags.set_permissions_complete(true);
    rig.windows.open_approval_window();
    rig.flags.set_permissions_complete(false); // lost between the post and its run
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.host.has_window(approval_window_label));

    rig.flags.set_permissions_complete(true);
    rig.windows.open_approval_window();
    rig.host.run_until_idle();
    const auto& window = rig.host.sim_windows().at("approval");
    EXPECT_EQ(window.position, (model::PixelPoint { 1508, 22 }));
    EXPECT_TRUE(window.attributes.focused);
    EXPECT_EQ(window.attributes.title, "Velmora connection request");
    rig.host.set_window_position("approval", { 5, 5 }).value();
    rig.windows.open_approval_window();
    rig.host.run_until_idle();
    EXPECT_EQ(rig.host.builds("approval"), 1);
    EXPECT_EQ(rig.host.sim_windows().at("approval").position, (model::PixelPoint { 5, 5 })) << "not moved";
}

TEST(AppWindows, CloseThenReopenInOneTurnBuildsAFreshWindow)
{
    WindowsRig rig;
    rig.windows.open_approval_window();
    rig.host.run_until_idle();
    rig.windows.close_approval_window();
    rig.windows.open_approval_window();
    rig.host.run_until_idle();
    EXPECT_EQ(rig.host.builds("approval"), 2);
    EXPECT_TRUE(rig.host.has_window(approval_window_label));
    rig.windows.close_approval_window();
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.host.has_window(approval_window_label));
}

TEST(AppWindows, RemoteViewFullScreenToggleAndTeardown)
{
    WindowsRig rig;
    auto not_open = rig.windows.switch_pip_fullscreen();
    ASSERT_FALSE(not_open);
    EXPECT_EQ(not_open.error().user_text(), "Remote view is not open");

    rig.windows.request_show_pip_window(false);
    rig.host.run_until_idle();
    const auto& pip = rig.host.sim_windows().at("pip");
    EXPECT_EQ(pip.position, (model::PixelPoint { 1458, 780 }));
    EXPECT_FALSE(pip.attributes.focused);
    EXPECT_TRUE(pip.visible);
    EXPECT_EQ(rig.windows.switch_pip_fullscreen().value_or(!true), true);
    EXPECT_TRUE(rig.host.sim_windows().at("pip").fullscreen);
    EXPECT_EQ(rig.windows.switch_pip_fullscreen().value_or(!false), false);
    EXPECT_EQ(rig.windows.switch_pip_fullscreen().value_or(!true), true);

    rig.host.note("close");
    rig.windows.request_close_pip_window();
    rig.host.run_until_idle();
    const auto calls = rig.host.calls();
    const auto close = std::find(calls.begin(), calls.end(), "close");
    ASSERT_NE(close, calls.end());
    EXPECT_THAT(std::vector<std::string>(close + 1, calls.end()),
        ElementsAre("fullscreen pip false", "destroy_window pip"));
    EXPECT_FALSE(rig.flags.pip_fullscreen());
}

TEST(AppWindows, RemoteViewOpenedInFullScreenAndAFailureKeepsTheState)
{
    CapturedLog logs;
    WindowsRig rig;
    rig.windows.request_show_pip_window(true);
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.host.sim_windows().at("pip").attributes.fullscreen);
    EXPECT_TRUE(rig.flags.pip_fullscreen());
    EXPECT_EQ(rig.host.sim_windows().at("pip").position, (model::PixelPoint { 0, 0 }))
        << "not placed in a corner";
    rig.host.fail_fullscreen(true);
    rig.windows.request_show_pip_window(false);
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.flags.pip_fullscreen());
    EXPECT_TRUE(logs.contains("could not set fullscreen preview: "));
    EXPECT_FALSE(rig.windows.switch_pip_fullscreen());
    EXPECT_EQ(rig.host.builds("pip"), 1);
}

} // namespace
} // namespace velmora::shell
