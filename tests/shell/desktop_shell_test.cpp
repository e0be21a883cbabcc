#include "base/log_capture.hpp"
#include "platform/sim/recording_autostart.hpp"
#include "platform/sim/sim_shell_host.hpp"
#include "shell/autostart_guard.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/shell_config.hpp"
#include "shell/support/placeholder_core.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmora::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A core that writes what it is asked into the host's own record, so one list shows the order
// of both, and fails where the test says.
class RecordingCore final : public ShellCore {
public:
    explicit RecordingCore(platform::SimShellHost& host)
        : m_host(host)
    {
    }

    Result<void> start(ShellServices& shell) override
    {
        note("core start");
        services = &shell;
        if (fail_start) return fail("the state file is damaged");
        return {};
    }
    Result<void> start_network() override
    {
        note("core start_network");
        if (fail_network) return fail("could not create the permission monitor thread");
        return {};
    }
    bool dispatch(CoreCommand command, CommandReply reply) override
    {
        note("core dispatch " + command.name);
        if (command.name == "get_snapshot") {
            reply(std::string(R"({"snapshot":true})"));
            return true;
        }
        if (command.name == "rename_device") {
            // Answers later from another thread, like an asynchronous command.
            std::thread([reply] { reply(fail("Computer names must contain 1 to 48 characters")); }).join();
            return true;
        }
        return false;
    }
    StartupSettings startup_settings() const override { return settings; }
    bool first_start() const override { return first; }
    bool permissions_complete() const override { return permissions; }
    void request_permission_recheck() override { note("core recheck"); }
    void set_exiting() override
    {
        note("core set_exiting");
        m_exiting = true;
    }
    bool exiting() const override { return m_exiting; }
    void stop_discovery() override { note("core stop_discovery"); }
    void show_cursor() override { note("core show_cursor"); }
    void release_remote_held_input() override { note("core release_remote_held_input"); }

    ShellServices* services = nullptr;
    bool fail_start = false;
    bool fail_network = false;
    bool permissions = true;
    bool first = false;
    StartupSettings settings;

private:
    void note(std::string text) { m_host.note(std::move(text)); }

    platform::SimShellHost& m_host;
    bool m_exiting = false;
};

platform::ShellHostConfig host_config()
{
    platform::ShellHostConfig config;
    config.startup_windows = { main_window_attributes() };
    return config;
}

struct ShellRig {
    explicit ShellRig(std::vector<std::string> arguments = {}, FakeEnvironment environment = {})
        : environment(std::move(environment))
    {
        options.arguments = std::move(arguments);
        options.environment = &this->environment;
        options.autostart = &autostart;
    }

    DesktopShell& shell()
    {
        if (!built) built.emplace(host, core, options);
        return *built;
    }
    void start()
    {
        host.start(shell().handlers());
        host.run_until_idle();
    }
    // The calls from `first` on.
    std::vector<std::string> calls_from(std::string_view first) const
    {
        auto calls = host.calls();
        auto start = std::ranges::find(calls, first);
        return { start, calls.end() };
    }
    bool main_visible() const { return host.is_visible("main"); }

    platform::SimShellHost host { host_config() };
    RecordingCore core { host };
    platform::RecordingAutostart autostart;
    FakeEnvironment environment;
    ShellOptions options;
    std::optional<DesktopShell> built;
};

TEST(DesktopShellSetup, CreatesMainThenSetsUpInOrder)
{
    ShellRig rig;
    rig.options.ensure_pulse_window = [&rig]() -> Result<void> {
        rig.host.note("ensure_pulse_window");
        return {};
    };
    rig.start();
    EXPECT_THAT(rig.host.calls(),
        ElementsAre("create_window main", "setup", "core start", "create_tray velmora", "ensure_pulse_window",
            "core start_network", "set_maximizable main false"));
    EXPECT_FALSE(rig.host.ended());
    EXPECT_TRUE(rig.main_visible());
    ASSERT_TRUE(rig.host.shown_tray());
    std::vector<std::string> texts;
    for (const auto& item : rig.host.shown_tray()->menu)
        texts.push_back(item.id + "=" + item.text);
    EXPECT_THAT(texts, ElementsAre("open=Open Velmora", "=", "exit=Exit Velmora"));
}

TEST(DesktopShellSetup, MainWindowIsTheProgramsWindow)
{
    const auto main = main_window_attributes();
    EXPECT_EQ(main.title, "Velmora");
    EXPECT_EQ(main.inner_size, (platform::LogicalSize { 760, 520 }));
    EXPECT_EQ(main.minimum_inner_size, (platform::LogicalSize { 640, 460 }));
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(tray_icon().rgba.size(), 32u * 32u * 4u);
}

TEST(DesktopShellSetup, FatalStepsEndStartUpWithCodeOne)
{
    struct Case {
        const char* reason;
        std::function<void(ShellRig&)> arrange;
        const char* last_call;
    };
    const Case cases[] = {
        { "the core cannot start", [](ShellRig& rig) { rig.core.fail_start = true; }, "core start" },
        { "the tray cannot be built", [](ShellRig& rig) { rig.host.fail_tray(Error::from_text("no menu")); },
            "create_tray velmora" },
        { "networking cannot start", [](ShellRig& rig) { rig.core.fail_network = true; },
            "core start_network" },
    };
    for (const auto& c : cases) {
        ShellRig rig;
        c.arrange(rig);
        rig.start();
        EXPECT_TRUE(rig.host.ended()) << c.reason;
        EXPECT_EQ(rig.host.exit_code(), 1) << c.reason;
        const auto calls = rig.host.calls();
        const auto last = std::ranges::find(calls, std::string(c.last_call));
        ASSERT_NE(last, calls.end()) << c.reason;
        // Nothing of set-up runs after the failing step.
        ASSERT_NE(last + 1, calls.end()) << c.reason;
        EXPECT_THAT(*(last + 1), HasSubstr("setup failed")) << c.reason;
        EXPECT_EQ(rig.autostart.enable_calls, 0) << c.reason;
    }
}

TEST(DesktopShellSetup, PulseOverlayFailureIsNotFatal)
{
    ShellRig rig;
    int attempts = 0;
    rig.options.ensure_pulse_window = [&attempts]() -> Result<void> {
        ++attempts;
        return fail("no compositor");
    };
    rig.start();
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(rig.host.ended());
    EXPECT_THAT(rig.host.calls(), ::testing::Contains("core start_network"));
}

TEST(DesktopShellSetup, AutostartFollowsTheSettingAndTheVariable)
{
    struct Case {
        const char* reason;
        bool run_at_startup;
        std::optional<std::string> variable;
        int enables;
    };
    const Case cases[] = {
        { "setting on, variable unset", true, std::nullopt, 1 },
        { "setting off", false, std::nullopt, 0 },
        { "an empty value counts as set", true, "", 0 },
        { "any value counts as set", true, "0", 0 },
    };
    for (const auto& c : cases) {
        FakeEnvironment environment;
        if (c.variable) environment.set("VELMORA_DISABLE_AUTOSTART", *c.variable);
        ShellRig rig({}, environment);
        rig.core.settings.run_at_startup = c.run_at_startup;
        rig.start();
        EXPECT_EQ(rig.autostart.enable_calls, c.enables) << c.reason;
        EXPECT_EQ(rig.autostart.disable_calls, 0) << c.reason << ": set-up never disables it";
    }
}

// The settings command's path to launch at login obeys the variable as set-up does.
TEST(AutostartGuard, TheVariableKeepsEveryWriteAway)
{
    for (const auto& [reason, environment, writes] : {
             std::tuple { "unset", FakeEnvironment {}, 2 },
             std::tuple { "set", FakeEnvironment { { "VELMORA_DISABLE_AUTOSTART", "1" } }, 0 },
             std::tuple {
                 "set to the empty text", FakeEnvironment { { "VELMORA_DISABLE_AUTOSTART", "" } }, 0 },
         }) {
        int written = 0;
        auto set = guarded_autostart(environment, [&written](bool) -> Result<void> {
            ++written;
            return {};
        });
        EXPECT_TRUE(set(true)) << reason;
        EXPECT_TRUE(set(false)) << reason;
        EXPECT_EQ(written, writes) << reason;
    }
}

TEST(DesktopShellSetup, AutostartFailureIsNotFatal)
{
    ShellRig rig;
    rig.core.settings.run_at_startup = true;
    rig.autostart.failure = Error::from_text("read-only configuration");
    rig.start();
    EXPECT_EQ(rig.autostart.enable_calls, 1);
    EXPECT_FALSE(rig.host.ended());
}

// Hidden only where a person can find it again: never on the first start, never without a tray
// host that shows the icon, and never while the permission page is needed.
TEST(DesktopShellSetup, StartsHiddenOnlyWithCompletePermissionsAndAVisibleTray)
{
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        bool launch_minimized;
        bool permissions;
        bool visible;
        bool tray_host = true;
        bool first = false;
        const char* log = nullptr;
    };
    const Case cases[] = {
        { "the flag with complete permissions", { "--minimized" }, false, true, false },
        { "the setting with complete permissions", {}, true, true, false },
        { "the flag while the firewall check fails", { "--minimized" }, true, false, true },
        { "neither", {}, false, true, true },
        { "the flag is exact", { "--Minimized" }, false, true, true },
        { "the flag is a whole argument", { "--minimized=yes" }, false, true, true },
        { "the setting without a tray host", {}, true, true, true, false, false,
            "showing the main window: no tray host is on the session bus to show the tray icon" },
        { "the flag without a tray host", { "--minimized" }, false, true, true, false, false,
            "showing the main window: no tray host" },
        { "the setting on the first start", {}, true, true, true, true, true,
            "showing the main window: this is the first start on this computer" },
    };
    for (const auto& c : cases) {
        CapturedLog log;
        ShellRig rig(c.arguments);
        rig.core.settings.launch_minimized = c.launch_minimized;
        rig.core.permissions = c.permissions;
        rig.core.first = c.first;
        rig.host.set_tray_host(c.tray_host);
        rig.start();
        EXPECT_EQ(rig.main_visible(), c.visible) << c.reason;
        if (c.log) {
            EXPECT_EQ(log.count_containing(c.log), 1u) << c.reason;
        } else {
            EXPECT_EQ(log.count_containing("showing the main window"), 0u) << c.reason;
        }
    }
}

TEST(DesktopShellSetup, BridgeCallsWaitForSetUp)
{
    ShellRig rig;
    rig.host.start(rig.shell().handlers());
    // Queued behind set-up: the page can call before set-up has run.
    rig.host.page_invokes("main", "get_snapshot", "{}", "early");
    rig.host.run_until_idle();
    const auto calls = rig.host.calls();
    const auto setup_end = std::ranges::find(calls, std::string("core start_network"));
    const auto dispatched = std::ranges::find(calls, std::string("core dispatch get_snapshot"));
    ASSERT_NE(dispatched, calls.end());
    EXPECT_LT(setup_end, dispatched);
    EXPECT_EQ(rig.host.answers().at("early"), R"({"snapshot":true})");
}

TEST(DesktopShellExit, TrayExitRunsTheExitPathInOrderAndEndsWithZero)
{
    ShellRig rig;
    rig.start();
    rig.host.note("--");
    rig.host.user_chooses_tray_item("exit");
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.host.ended());
    EXPECT_EQ(rig.host.exit_code(), 0);
    EXPECT_THAT(rig.calls_from("--"),
        ElementsAre("--", "tray item exit", "core set_exiting", "core stop_discovery", "core show_cursor",
            "request_exit 0", "exit allowed", "exited", "core set_exiting", "core release_remote_held_input",
            "core stop_discovery", "core show_cursor"));
}

TEST(DesktopShellExit, ExitFromTheMainWindowTakesTheTraysPath)
{
    ShellRig rig;
    rig.start();
    rig.host.page_invokes("pip", "exit_app", "{}", "pip");
    rig.host.run_until_idle();
    EXPECT_EQ(rig.host.answers().at("pip"), "error: Only the main window can end Velmora");
    EXPECT_FALSE(rig.core.exiting());
    rig.host.page_invokes("main", "exit_app", "{}", "main");
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.host.ended());
    EXPECT_EQ(rig.host.exit_code(), 0);
    EXPECT_THAT(rig.calls_from("core set_exiting"),
        ElementsAre("core set_exiting", "core stop_discovery", "core show_cursor", "request_exit 0",
            "exit allowed", "exited", "core set_exiting", "core release_remote_held_input",
            "core stop_discovery", "core show_cursor"));
}

TEST(DesktopShellExit, TerminationSignalTakesTheSameExitPath)
{
    ShellRig rig;
    rig.start();
    rig.host.signal_terminate();
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.host.ended());
    EXPECT_EQ(rig.host.exit_code(), 0);
    EXPECT_THAT(rig.host.calls(), ::testing::Contains("core release_remote_held_input"));
}

TEST(DesktopShellExit, ExitRequestWithoutTheTrayIsRefusedAndHidesMain)
{
    ShellRig rig;
    rig.start();
    rig.host.request_exit(0);
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.host.ended());
    EXPECT_FALSE(rig.main_visible());
    EXPECT_THAT(rig.host.calls(), ::testing::Contains("exit refused"));
}

TEST(DesktopShellWindows, ClosingMainHidesItAndOpenBringsItBack)
{
    ShellRig rig;
    rig.start();
    rig.host.user_closes("main");
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.host.has_window("main")) << "close must not destroy main";
    EXPECT_FALSE(rig.main_visible());
    EXPECT_FALSE(rig.host.ended());
    // The first close says that the program goes on in the tray; later ones say nothing.
    ASSERT_EQ(rig.host.notifications().size(), 1u);
    EXPECT_EQ(rig.host.notifications()[0].title, "Velmora is still running");
    EXPECT_THAT(rig.host.notifications()[0].body, ::testing::HasSubstr("Exit Velmora"));

    rig.host.user_minimizes("main");
    rig.host.user_chooses_tray_item("open");
    rig.host.run_until_idle();
    const auto& main = rig.host.sim_windows().at("main");
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_TRUE(main.focused);

    rig.host.user_closes("main");
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.main_visible());
    EXPECT_EQ(rig.host.notifications().size(), 1u) << "told once";
}

TEST(DesktopShellWindows, OtherWindowsCloseAndMainClosesOnlyWhileExiting)
{
    ShellRig rig;
    rig.start();
    platform::WindowAttributes approval;
    approval.label = "approval";
    ASSERT_TRUE(rig.host.create_window(approval));
    rig.host.user_closes("approval");
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.host.has_window("approval"));
    rig.core.set_exiting();
    rig.host.user_closes("main");
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.host.has_window("main"));
}

TEST(DesktopShellWindows, UnknownTrayItemChangesNothing)
{
    ShellRig rig;
    rig.start();
    rig.host.note("--");
    for (const char* id : { "opens", "Exit", "", "quit" })
        rig.host.user_chooses_tray_item(id);
    rig.host.run_until_idle();
    const auto calls = rig.calls_from("--");
    for (auto call = calls.begin() + 1; call != calls.end(); ++call)
        EXPECT_THAT(*call, ::testing::StartsWith("tray item")) << *call;
    EXPECT_TRUE(rig.main_visible());
}

TEST(DesktopShellWindows, MinimiseCheckHidesMainAndEndsWhenMainIsGone)
{
    ShellRig rig;
    rig.start();
    EXPECT_TRUE(rig.shell().hide_if_minimized());
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.main_visible()) << "a window that is not minimised stays";
    rig.host.user_minimizes("main");
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.shell().hide_if_minimized());
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.main_visible());
    rig.host.destroy_window("main");
    rig.host.run_until_idle();
    EXPECT_FALSE(rig.shell().hide_if_minimized());
}

TEST(DesktopShellWindows, SecondLaunchBringsHiddenMainToTheFront)
{
    ShellRig rig;
    rig.start();
    rig.host.user_closes("main");
    rig.host.run_until_idle();
    ASSERT_FALSE(rig.main_visible());
    rig.shell().on_second_instance();
    rig.host.run_until_idle();
    EXPECT_TRUE(rig.main_visible());
    EXPECT_TRUE(rig.host.sim_windows().at("main").focused);
}

TEST(DesktopShellCommands, AnswersShellCommandsAndPassesTheRestToTheCore)
{
    ShellRig rig;
    rig.start();
    struct Case {
        const char* command;
        const char* label;
        const char* arguments;
        const char* answer;
    };
    const Case cases[] = {
        { "get_snapshot", "main", "{}", R"({"snapshot":true})" },
        { "get_snapshotx", "main", "{}", "error: Command get_snapshotx not found" },
        { "", "main", "{}", "error: Command  not found" },
        { "show_main_window", "main", "{}", "null" },
        { "edge_pulse_ready", "main", "{}", "null" },
        { "recheck_permissions", "main", "{}", "null" },
        { "request_capability", "main", "{}",
            "error: Command request_capability is missing the argument capabilityId" },
        { "request_capability", "main", R"({"capabilityId":7})",
            "error: Command request_capability: the argument capabilityId must be a text" },
        { "request_capability", "main", R"({"capabilityId":"inputCapture"})",
            "error: This capability does not require a Windows permission request" },
        { "toggle_pip_fullscreen", "main", "{}", "error: Remote view is not open" },
        { "rename_device", "main", R"({"name":""})",
            "error: Computer names must contain 1 to 48 characters" },
    };
    int tag = 0;
    for (const auto& c : cases)
        rig.host.page_invokes(c.label, c.command, c.arguments, std::to_string(tag++));
    rig.host.run_until_idle();
    const auto answers = rig.host.answers();
    tag = 0;
    for (const auto& c : cases)
        EXPECT_EQ(answers.at(std::to_string(tag++)), c.answer) << c.command << " " << c.arguments;
    EXPECT_TRUE(rig.host.answers_on_main_thread());
    // Only recheck_permissions asked for a check: the refused capability did not.
    const auto calls = rig.host.calls();
    EXPECT_EQ(std::ranges::count(calls, std::string("core recheck")), 1);
}

TEST(DesktopShellCommands, SuccessfulCapabilityRequestAsksForARecheck)
{
    ShellRig rig;
    std::string opened;
    rig.options.open_capability_settings = [&opened](std::string_view id) -> Result<void> {
        opened = id;
        return {};
    };
    rig.start();
    rig.host.page_invokes("main", "request_capability", R"({"capabilityId":"network"})", "t");
    rig.host.run_until_idle();
    EXPECT_EQ(rig.host.answers().at("t"), "null");
    EXPECT_EQ(opened, "network");
    EXPECT_EQ(std::ranges::count(rig.host.calls(), std::string("core recheck")), 1);
}

TEST(DesktopShellCommands, EdgePulseReadyActsOnlyForThePulseWindow)
{
    ShellRig rig;
    int ready = 0;
    rig.options.on_edge_pulse_ready = [&ready] { ++ready; };
    rig.start();
    rig.host.page_invokes("main", "edge_pulse_ready", "{}", "main");
    rig.host.page_invokes("clipboard-pulse", "edge_pulse_ready", "{}", "pulse");
    rig.host.run_until_idle();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(rig.host.answers().at("main"), "null");
    EXPECT_EQ(rig.host.answers().at("pulse"), "null");
}

TEST(DesktopShellServices, NotificationsAndEventsGoThroughTheHost)
{
    ShellRig rig;
    rig.start();
    ASSERT_NE(rig.core.services, nullptr);
    std::thread([&rig] {
        rig.core.services->show_desktop_notification("Removed from group", "<b>Studio</b> & co");
        rig.core.services->emit_event("velmora://connection-pulse", "{\"n\":1}");
        rig.core.services->emit_event("velmora://connection-pulse", "{\"n\":2}");
    }).join();
    rig.host.run_until_idle();
    ASSERT_EQ(rig.host.notifications().size(), 1u);
    EXPECT_EQ(rig.host.notifications()[0].body, "<b>Studio</b> & co") << "escaping is the host's job";
    ASSERT_EQ(rig.host.events().size(), 2u);
    EXPECT_EQ(rig.host.events()[0].payload_json, "{\"n\":1}");
    EXPECT_EQ(rig.host.events()[1].payload_json, "{\"n\":2}");
    EXPECT_THAT(rig.host.events()[0].labels, ElementsAre("clipboard-pulse", "main"));
}

TEST(DesktopShellServices, ABurstOfSnapshotsOrFramesPostsOnlyTheNewestAndLosesNoneAtTheEnd)
{
    for (const std::string event : { "velmora://snapshot", "velmora://video-frame" }) {
        SCOPED_TRACE(event);
        ShellRig rig;
        rig.start();
        ASSERT_NE(rig.core.services, nullptr);
        const auto payloads = [&] {
            std::vector<std::string> found;
            for (const auto& emitted : rig.host.events())
                if (emitted.event == event) found.push_back(emitted.payload_json);
            return found;
        };
        std::thread([&rig, &event] {
            for (int i = 1; i <= 100; ++i)
                rig.core.services->emit_event(event, "{\"n\":" + std::to_string(i) + "}");
        }).join();
        rig.host.run_until_idle();
        EXPECT_THAT(payloads(), ElementsAre("{\"n\":100}")) << "one post for the burst, the newest";

        // After the loop took it, the next one queues a post of its own.
        std::thread([&rig, &event] { rig.core.services->emit_event(event, "{\"n\":101}"); }).join();
        rig.host.run_until_idle();
        EXPECT_THAT(payloads(), ElementsAre("{\"n\":100}", "{\"n\":101}"));
    }
}

// A hidden main window's page gets no snapshot; shown again it gets the newest it missed, once.
// The overlay, which shows none, never gets one.
TEST(DesktopShellServices, SnapshotsReachTheShownPagesAndAHiddenMainGetsTheNewestAsItShows)
{
    ShellRig rig;
    rig.start();
    ASSERT_NE(rig.core.services, nullptr);
    const auto snapshot = [&rig](int n) {
        std::thread([&rig, n] {
            rig.core.services->emit_event("velmora://snapshot", "{\"n\":" + std::to_string(n) + "}");
        }).join();
        rig.host.run_until_idle();
    };
    // What reached "main", in order; and whether any snapshot reached another window.
    const auto reached_main = [&rig] {
        std::vector<std::string> payloads;
        for (const auto& emitted : rig.host.events())
            if (emitted.event == "velmora://snapshot" && std::ranges::count(emitted.labels, "main") == 1)
                payloads.push_back(emitted.payload_json);
        return payloads;
    };
    const auto reached_others = [&rig] {
        for (const auto& emitted : rig.host.events())
            if (emitted.event == "velmora://snapshot"
                && std::ranges::any_of(
                    emitted.labels, [](const std::string& label) { return label != "main"; }))
                return true;
        return false;
    };

    snapshot(1);
    EXPECT_THAT(reached_main(), ElementsAre("{\"n\":1}"));
    rig.core.services->hide_main_window_to_tray();
    rig.host.run_until_idle();
    snapshot(2);
    snapshot(3);
    EXPECT_THAT(reached_main(), ElementsAre("{\"n\":1}")) << "a hidden page gets none";
    rig.core.services->bring_main_window_to_front();
    rig.host.run_until_idle();
    EXPECT_THAT(reached_main(), ElementsAre("{\"n\":1}", "{\"n\":3}")) << "the newest, as it shows";
    rig.core.services->hide_main_window_to_tray();
    rig.core.services->bring_main_window_to_front();
    rig.host.run_until_idle();
    EXPECT_THAT(reached_main(), ElementsAre("{\"n\":1}", "{\"n\":3}")) << "nothing missed, nothing again";
    snapshot(4);
    EXPECT_THAT(reached_main(), ElementsAre("{\"n\":1}", "{\"n\":3}", "{\"n\":4}"));
    EXPECT_FALSE(reached_others()) << "only the remote view, when open, shows a snapshot besides main";
}

// A remote view whose page loads after the first frame asks for the newest one; none is kept
// once the view closes.
TEST(DesktopShellServices, KeepsTheNewestFrameForAPageThatAsksLater)
{
    ShellRig rig;
    rig.start();
    ASSERT_NE(rig.core.services, nullptr);
    rig.host.page_invokes("pip", "get_latest_video_frame", "{}", "before");
    rig.host.run_until_idle();
    std::thread([&rig] {
        rig.core.services->emit_event("velmora://video-frame", "{\"frameId\":1}");
        rig.core.services->emit_event("velmora://video-frame", "{\"frameId\":2}");
    }).join();
    rig.host.run_until_idle();
    rig.host.page_invokes("pip", "get_latest_video_frame", "{}", "after");
    rig.host.run_until_idle();
    EXPECT_EQ(rig.host.answers().at("before"), "null");
    EXPECT_EQ(rig.host.answers().at("after"), "{\"frameId\":2}");

    rig.core.services->request_close_pip_window();
    rig.host.run_until_idle();
    rig.host.page_invokes("pip", "get_latest_video_frame", "{}", "closed");
    rig.host.run_until_idle();
    EXPECT_EQ(rig.host.answers().at("closed"), "null");
}

TEST(PlaceholderCore, AnswersAnEmptySnapshotAndRefusesGroupCommands)
{
    PlaceholderCore core("Desk");
    std::optional<Result<std::string>> answer;
    ASSERT_TRUE(
        core.dispatch({ "get_snapshot", "{}", "main" }, [&answer](Result<std::string> a) { answer = a; }));
    ASSERT_TRUE(answer && *answer);
    const auto snapshot = nlohmann::json::parse(**answer);
    EXPECT_EQ(snapshot["device"]["name"], "Desk");
    EXPECT_EQ(snapshot["device"]["platform"], "linux");
    EXPECT_TRUE(snapshot["nearbyDevices"].empty());
    answer.reset();
    ASSERT_TRUE(core.dispatch(
        { "rename_group", R"({"name":"x"})", "main" }, [&answer](Result<std::string> a) { answer = a; }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error().user_text(), "This is not available yet");
    EXPECT_FALSE(core.dispatch({ "no_such_command", "{}", "main" }, [](Result<std::string>) {}));
}

} // namespace
} // namespace velmora::shell
