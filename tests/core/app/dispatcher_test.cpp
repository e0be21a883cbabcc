// The command dispatcher: the table by name and length, argument taking, the permission
// refusal, the shell's commands and concurrent async commands.

#include "base/async/signal.hpp"
#include "base/async/timeout.hpp"
#include "core/commands/command_dispatcher.hpp"
#include "core/support/core_harness.hpp"

#include <condition_variable>
#include <future>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using core::CommandAnswer;
using nlohmann::json;

// Bounds every wait for an answer, so a lost answer fails instead of hanging the run.
constexpr auto answer_bound = std::chrono::seconds(20);

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = harness.start();
        ASSERT_TRUE(started) << started.error().chain_text();
        core = started->core;
    }

    // nullopt when the call was not handled.
    std::optional<CommandAnswer> call(core::CommandDispatcher& dispatcher, std::string name,
        json arguments = json::object(), std::string window = "main")
    {
        auto promise = std::make_shared<std::promise<CommandAnswer>>();
        auto future = promise->get_future();
        bool handled = dispatcher.invoke_handler({ std::move(name), std::move(arguments), std::move(window) },
            [promise](CommandAnswer answer) { promise->set_value(std::move(answer)); });
        if (!handled) return std::nullopt;
        if (future.wait_for(answer_bound) != std::future_status::ready)
            return CommandAnswer::error("no answer");
        return future.get();
    }
    std::optional<CommandAnswer> call(
        std::string name, json arguments = json::object(), std::string window = "main")
    {
        core::CommandDispatcher dispatcher(core);
        return call(dispatcher, std::move(name), std::move(arguments), std::move(window));
    }

    CoreHarness harness;
    std::shared_ptr<core::AppCore> core;
};

// Arguments that every command takes.
json valid_arguments(std::string_view name)
{
    if (name == "request_join") return { { "peerId", "a" } };
    if (name == "rename_group" || name == "rename_device") return { { "name", "Desk" } };
    if (name == "update_layout") return { { "layout", json::array() } };
    if (name == "respond_to_join") return { { "requestId", "r" }, { "approved", true } };
    if (name == "update_settings") return { { "patch", json::object() } };
    if (name == "remove_group_member") return { { "deviceId", "d" } };
    if (name == "update_group_settings") return { { "patch", json::object() } };
    if (name == "request_capability") return { { "capabilityId", "network" } };
    return json::object();
}

TEST_F(Dispatcher, EveryCommandByLengthAndKind)
{
    using core::CommandKind;
    struct Row {
        std::string name;
        std::size_t length;
        CommandKind kind;
    };
    const std::vector<Row> rows {
        { "get_snapshot", 12, CommandKind::Sync },
        { "request_join", 12, CommandKind::Async },
        { "rename_group", 12, CommandKind::Async },
        { "rename_device", 13, CommandKind::Async },
        { "update_layout", 13, CommandKind::Async },
        { "respond_to_join", 15, CommandKind::Async },
        { "update_settings", 15, CommandKind::Async },
        { "disconnect_group", 16, CommandKind::Async },
        { "show_main_window", 16, CommandKind::Sync },
        { "hide_main_window", 16, CommandKind::Sync },
        { "stop_video_lease", 16, CommandKind::Async },
        { "edge_pulse_ready", 16, CommandKind::Sync },
        { "request_capability", 18, CommandKind::Sync },
        { "remove_group_member", 19, CommandKind::Async },
        { "recheck_permissions", 19, CommandKind::Sync },
        { "update_group_settings", 21, CommandKind::Async },
        { "toggle_pip_fullscreen", 21, CommandKind::Sync },
    };
    ASSERT_EQ(rows.size(), 17u);
    for (const Row& row : rows) {
        EXPECT_EQ(row.name.size(), row.length) << row.name;
        EXPECT_EQ(core::command_kind(row.name), row.kind) << row.name;
        auto answer = call(row.name, valid_arguments(row.name));
        ASSERT_TRUE(answer) << row.name << " was not handled";
        EXPECT_NE(answer->text, "no answer") << row.name;
    }
}

TEST_F(Dispatcher, NamesOutsideTheTableAreNotHandled)
{
    for (std::string name : { "get_snapshots", "get_snapshox", "Get_snapshot", "get_snapsho", "",
             "rename_groupp", "toggle_pip_fullscreem", "update_group_settings_" }) {
        EXPECT_FALSE(core::command_kind(name)) << name;
        EXPECT_FALSE(call(name)) << name;
    }
    EXPECT_EQ(core::command_not_found_text("get_snapshots"), "Command get_snapshots not found");
}

TEST_F(Dispatcher, ArgumentsAreTakenBeforeTheBodyRuns)
{
    struct Row {
        const char* reason;
        std::string name;
        json arguments;
        std::string answer;
    };
    const Row rows[] = {
        { "missing key", "rename_group", json::object(),
            "invalid args `name` for command `rename_group`: missing required key `name`" },
        { "arguments not an object", "rename_device", json::array(),
            "invalid args `name` for command `rename_device`: missing required key `name`" },
        { "wrong type", "rename_group", { { "name", 5 } },
            "invalid args `name` for command `rename_group`: invalid type: integer `5`, expected a string" },
        { "second argument missing", "respond_to_join", { { "requestId", "r" } },
            "invalid args `approved` for command `respond_to_join`: missing required key `approved`" },
        { "boolean as text", "respond_to_join", { { "requestId", "r" }, { "approved", "yes" } },
            "invalid args `approved` for command `respond_to_join`: invalid type: string \"yes\", expected a "
            "boolean" },
        { "optional of the wrong type", "request_join", { { "peerId", "p" }, { "groupId", 1 } },
            "invalid args `groupId` for command `request_join`: invalid type: integer `1`, expected a "
            "string" },
        { "layout not a list", "update_layout", { { "layout", "row" } },
            "invalid args `layout` for command `update_layout`: invalid type: string \"row\", expected a "
            "sequence" },
        { "sync command's argument", "request_capability", json::object(),
            "invalid args `capabilityId` for command `request_capability`: missing required key "
            "`capabilityId`" },
    };
    for (const Row& row : rows) {
        auto answer = call(row.name, row.arguments);
        ASSERT_TRUE(answer) << row.reason;
        EXPECT_EQ(*answer, CommandAnswer::error(row.answer)) << row.reason;
    }
    // A capability request that failed on its argument opened nothing.
    EXPECT_TRUE(harness.recording.shell->calls().empty());
}

TEST_F(Dispatcher, GroupCommandsRefuseWhilePermissionsAreIncomplete)
{
    harness.flags->set_permissions_complete(false);
    const std::string refusal = "Complete system permissions before using Velmora";
    for (std::string name : { "request_join", "rename_group", "rename_device", "update_layout",
             "update_settings", "disconnect_group", "remove_group_member", "update_group_settings" })
        EXPECT_EQ(call(name, valid_arguments(name)), CommandAnswer::error(refusal)) << name;
    EXPECT_EQ(call("respond_to_join", { { "requestId", "r" }, { "approved", true } }),
        CommandAnswer::error(refusal));
    // Refusing a join and ending a lease need no permissions.
    EXPECT_NE(call("respond_to_join", { { "requestId", "r" }, { "approved", false } }),
        CommandAnswer::error(refusal));
    EXPECT_NE(call("stop_video_lease"), CommandAnswer::error(refusal));
    // The snapshot shows the state.
    auto snapshot = call("get_snapshot");
    ASSERT_TRUE(snapshot && snapshot->ok);
    EXPECT_EQ(json::parse(snapshot->text)["permissionsReady"], false);

    harness.flags->set_permissions_complete(true);
    EXPECT_EQ(call("rename_group", { { "name", "Desk" } }),
        CommandAnswer::error("This computer is not connected to a group"));
}

TEST_F(Dispatcher, ShellCommandsGoToTheShellPort)
{
    auto& shell = *harness.recording.shell;
    EXPECT_EQ(call("show_main_window"), CommandAnswer::null());
    EXPECT_EQ(call("hide_main_window"), CommandAnswer::null());
    EXPECT_EQ(call("edge_pulse_ready", json::object(), "main"), CommandAnswer::null());
    EXPECT_EQ(call("edge_pulse_ready", json::object(), "clipboard-pulse"), CommandAnswer::null());
    EXPECT_EQ(shell.calls(),
        (std::vector<std::string> {
            "bring_main_window_to_front", "hide_main_window_to_tray", "on_edge_pulse_ready" }));

    EXPECT_EQ(call("recheck_permissions"), CommandAnswer::null());
    EXPECT_TRUE(harness.flags->take_permission_recheck());

    EXPECT_EQ(call("request_capability", { { "capabilityId", "network" } }), CommandAnswer::null());
    EXPECT_TRUE(harness.flags->take_permission_recheck());
    shell.fail_capability_settings("This capability does not require a Windows permission request");
    EXPECT_EQ(call("request_capability", { { "capabilityId", "inputCapture" } }),
        CommandAnswer::error("This capability does not require a Windows permission request"));
    EXPECT_FALSE(harness.flags->permission_recheck_requested());
}

TEST_F(Dispatcher, TogglePipFullscreen)
{
    EXPECT_EQ(call("toggle_pip_fullscreen"), CommandAnswer::error("Remote view is not open"));
    EXPECT_EQ(harness.recording.shell->event_count("velmora://snapshot"), 0u);

    core->leases().runtime().with_write(
        [](core::RuntimeState& state) { state.video_lease = model::VideoLease { .id = "l" }; });
    harness.recording.shell->open_pip_window(true);
    EXPECT_EQ(call("toggle_pip_fullscreen"), CommandAnswer::value("false"));
    EXPECT_FALSE(core->leases().runtime().copy().video_lease->fullscreen);
    EXPECT_EQ(harness.recording.shell->event_count("velmora://snapshot"), 1u);
    EXPECT_EQ(call("toggle_pip_fullscreen"), CommandAnswer::value("true"));
    EXPECT_TRUE(core->leases().runtime().copy().video_lease->fullscreen);
}

TEST_F(Dispatcher, GetSnapshotAnswersTheSnapshotOfThisCore)
{
    auto answer = call("get_snapshot");
    ASSERT_TRUE(answer && answer->ok);
    auto snapshot = json::parse(answer->text);
    EXPECT_EQ(snapshot["device"]["id"], core->group().lock()->device.identity.id);
    EXPECT_EQ(snapshot["runtime"]["listeningPort"], core->tcp_port());
    EXPECT_TRUE(snapshot["group"].is_null());
}

TEST_F(Dispatcher, TwoAsyncCommandsRunConcurrentlyEachWithItsOwnAnswer)
{
    // rename_group waits until rename_device has run: that can only end if both run at once.
    auto device_ran = std::make_shared<async::PermitSignal>();
    core::CommandBodies bodies = core::default_command_bodies();
    bodies.rename_group = [device_ran](core::AppCore&, std::string name) -> core::CommandResult {
        bool woke = co_await async::with_timeout(device_ran->wait(), answer_bound);
        if (!woke) co_return fail("rename_device never ran beside this call");
        co_return fail("group " + name);
    };
    bodies.rename_device = [device_ran](core::AppCore&, std::string name) -> core::CommandResult {
        device_ran->notify();
        co_return fail("device " + name);
    };
    core::CommandDispatcher dispatcher(core, bodies);

    std::promise<CommandAnswer> group_answer, device_answer;
    ASSERT_TRUE(dispatcher.invoke_handler({ "rename_group", { { "name", "A" } } },
        [&](CommandAnswer answer) { group_answer.set_value(answer); }));
    ASSERT_TRUE(dispatcher.invoke_handler({ "rename_device", { { "name", "B" } } },
        [&](CommandAnswer answer) { device_answer.set_value(answer); }));
    auto group = group_answer.get_future();
    auto device = device_answer.get_future();
    ASSERT_EQ(device.wait_for(answer_bound), std::future_status::ready);
    ASSERT_EQ(group.wait_for(answer_bound), std::future_status::ready);
    EXPECT_EQ(device.get(), CommandAnswer::error("device B"));
    EXPECT_EQ(group.get(), CommandAnswer::error("group A"));
}

TEST_F(Dispatcher, AsyncCommandCancelledByShutdownStillAnswers)
{
    core::CommandBodies bodies = core::default_command_bodies();
    auto entered = std::make_shared<std::promise<void>>();
    bodies.disconnect_group = [entered](core::AppCore&) -> core::CommandResult {
        entered->set_value();
        co_await async::sleep_for(std::chrono::hours(1));
        co_return Result<void> {};
    };
    core::CommandDispatcher dispatcher(core, bodies);
    std::promise<CommandAnswer> answer;
    ASSERT_TRUE(
        dispatcher.invoke_handler({ "disconnect_group" }, [&](CommandAnswer a) { answer.set_value(a); }));
    ASSERT_EQ(entered->get_future().wait_for(answer_bound), std::future_status::ready);
    core->shutdown();
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(answer_bound), std::future_status::ready);
    EXPECT_EQ(future.get(), CommandAnswer::error("Velmora is shutting down"));
    // After shutdown a call is still answered.
    EXPECT_EQ(call(dispatcher, "disconnect_group"), CommandAnswer::error("Velmora is shutting down"));
}

} // namespace
} // namespace velmora::testing
