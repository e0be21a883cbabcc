#include "core/commands/command_dispatcher.hpp"

#include "base/log.hpp"
#include "core/commands/command_arguments.hpp"
#include "core/lease_fullscreen.hpp"
#include "core/snapshot.hpp"
#include "model/group_records_json.hpp"

#include <array>
#include <boost/system/system_error.hpp>
#include <exception>
#include <fmt/format.h>

namespace velmora::core {
namespace {

enum class Command {
    GetSnapshot,
    RequestJoin,
    RenameGroup,
    RenameDevice,
    UpdateLayout,
    RespondToJoin,
    UpdateSettings,
    DisconnectGroup,
    ShowMainWindow,
    HideMainWindow,
    StopVideoLease,
    EdgePulseReady,
    RequestCapability,
    RemoveGroupMember,
    RecheckPermissions,
    UpdateGroupSettings,
    TogglePipFullscreen,
};

struct CommandEntry {
    std::string_view name;
    Command command;
    CommandKind kind;
};

constexpr std::array<CommandEntry, 17> command_table { {
    { "get_snapshot", Command::GetSnapshot, CommandKind::Sync },
    { "request_join", Command::RequestJoin, CommandKind::Async },
    { "rename_group", Command::RenameGroup, CommandKind::Async },
    { "rename_device", Command::RenameDevice, CommandKind::Async },
    { "update_layout", Command::UpdateLayout, CommandKind::Async },
    { "respond_to_join", Command::RespondToJoin, CommandKind::Async },
    { "update_settings", Command::UpdateSettings, CommandKind::Async },
    { "disconnect_group", Command::DisconnectGroup, CommandKind::Async },
    { "show_main_window", Command::ShowMainWindow, CommandKind::Sync },
    { "hide_main_window", Command::HideMainWindow, CommandKind::Sync },
    { "stop_video_lease", Command::StopVideoLease, CommandKind::Async },
    { "edge_pulse_ready", Command::EdgePulseReady, CommandKind::Sync },
    { "request_capability", Command::RequestCapability, CommandKind::Sync },
    { "remove_group_member", Command::RemoveGroupMember, CommandKind::Async },
    { "recheck_permissions", Command::RecheckPermissions, CommandKind::Sync },
    { "update_group_settings", Command::UpdateGroupSettings, CommandKind::Async },
    { "toggle_pip_fullscreen", Command::TogglePipFullscreen, CommandKind::Sync },
} };

// Names are compared only with the commands of the same length.
const CommandEntry* find_command(std::string_view name)
{
    for (const auto& entry : command_table)
        if (entry.name.size() == name.size() && entry.name == name) return &entry;
    return nullptr;
}

constexpr std::string_view pulse_window_label = "clipboard-pulse";

CommandAnswer answer_of(const Result<void>& result)
{
    if (!result) return CommandAnswer::error(result.error().user_text());
    return CommandAnswer::null();
}

CommandAnswer run_sync(AppCore& core, Command command, const CommandCall& call)
{
    auto& shell = *core.ports().shell;
    switch (command) {
    case Command::GetSnapshot:
        return CommandAnswer::value(build_snapshot_json(core));
    case Command::ShowMainWindow:
        shell.bring_main_window_to_front();
        return CommandAnswer::null();
    case Command::HideMainWindow:
        shell.hide_main_window_to_tray();
        return CommandAnswer::null();
    case Command::EdgePulseReady:
        // Only the pulse window's page reports readiness; from any other window it means nothing.
        if (call.window_label == pulse_window_label) shell.on_edge_pulse_ready();
        return CommandAnswer::null();
    case Command::RequestCapability: {
        auto id = take_argument<std::string>(call.arguments, call.name, "capabilityId");
        if (!id) return CommandAnswer::error(id.error().user_text());
        auto opened = shell.open_capability_settings(*id);
        if (!opened) return CommandAnswer::error(opened.error().user_text());
        core.flags().request_permission_recheck();
        return CommandAnswer::null();
    }
    case Command::RecheckPermissions:
        core.flags().request_permission_recheck();
        return CommandAnswer::null();
    case Command::TogglePipFullscreen: {
        auto fullscreen = shell.switch_pip_fullscreen();
        if (!fullscreen) return CommandAnswer::error(fullscreen.error().user_text());
        set_lease_fullscreen(core, *fullscreen);
        return CommandAnswer::value(*fullscreen ? "true" : "false");
    }
    default:
        return CommandAnswer::error("not a synchronous command");
    }
}

// Takes the arguments, then runs the body. An argument that cannot be taken answers its error
// and nothing of the body runs.
async::Task<Result<void>> run_async_body(AppCore& core, const CommandBodies& bodies, const CommandCall& call)
{
    const auto& args = call.arguments;
    const std::string_view name = call.name;
    switch (find_command(name)->command) {
    case Command::RequestJoin: {
        auto peer = take_argument<std::string>(args, name, "peerId");
        if (!peer) co_return fail(std::move(peer.error()));
        auto group = take_optional_argument<std::string>(args, name, "groupId");
        if (!group) co_return fail(std::move(group.error()));
        co_return co_await bodies.request_join(core, std::move(*peer), std::move(*group));
    }
    case Command::RenameGroup:
    case Command::RenameDevice: {
        auto text = take_argument<std::string>(args, name, "name");
        if (!text) co_return fail(std::move(text.error()));
        if (find_command(name)->command == Command::RenameGroup)
            co_return co_await bodies.rename_group(core, std::move(*text));
        co_return co_await bodies.rename_device(core, std::move(*text));
    }
    case Command::UpdateLayout: {
        auto value = argument_value(args, name, "layout");
        if (!value) co_return fail(std::move(value.error()));
        auto layout = model::read_layout_argument(**value);
        if (!layout) co_return fail(argument_error(name, "layout", layout.error().message()));
        co_return co_await bodies.update_layout(core, std::move(*layout));
    }
    case Command::RespondToJoin: {
        auto request = take_argument<std::string>(args, name, "requestId");
        if (!request) co_return fail(std::move(request.error()));
        auto approved = take_argument<bool>(args, name, "approved");
        if (!approved) co_return fail(std::move(approved.error()));
        co_return co_await bodies.respond_to_join(core, std::move(*request), *approved);
    }
    case Command::UpdateSettings: {
        auto patch = argument_value(args, name, "patch");
        if (!patch) co_return fail(std::move(patch.error()));
        co_return co_await bodies.update_settings(core, **patch);
    }
    case Command::DisconnectGroup:
        co_return co_await bodies.disconnect_group(core);
    case Command::StopVideoLease:
        co_return co_await bodies.stop_video_lease(core);
    case Command::RemoveGroupMember: {
        auto device = take_argument<std::string>(args, name, "deviceId");
        if (!device) co_return fail(std::move(device.error()));
        co_return co_await bodies.remove_group_member(core, std::move(*device));
    }
    case Command::UpdateGroupSettings: {
        auto value = argument_value(args, name, "patch");
        if (!value) co_return fail(std::move(value.error()));
        auto patch = model::read_group_settings_patch(**value);
        if (!patch) co_return fail(argument_error(name, "patch", patch.error().message()));
        co_return co_await bodies.update_group_settings(core, std::move(*patch));
    }
    default:
        co_return fail("not an asynchronous command");
    }
}

std::string exception_text(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& failure) {
        if (failure.code() == boost::asio::error::operation_aborted) return "Velmora is shutting down";
        return failure.what();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The task of one async call: answers exactly once, also when the body throws or is cancelled.
async::Task<void> run_async(std::shared_ptr<AppCore> core, std::shared_ptr<const CommandBodies> bodies,
    CommandCall call, CommandResponder respond)
{
    std::exception_ptr thrown;
    std::optional<CommandAnswer> answer;
    try {
        answer = answer_of(co_await run_async_body(*core, *bodies, call));
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) {
        std::string text = exception_text(thrown);
        VELMORA_DEBUG(log_targets::core, "command {} ended without its answer: {}", call.name, text);
        answer = CommandAnswer::error(std::move(text));
    }
    respond(std::move(*answer));
}

} // namespace

std::optional<CommandKind> command_kind(std::string_view name)
{
    if (const CommandEntry* entry = find_command(name)) return entry->kind;
    return std::nullopt;
}

std::string command_not_found_text(std::string_view name)
{
    return fmt::format("Command {} not found", name);
}

CommandDispatcher::CommandDispatcher(std::shared_ptr<AppCore> core, CommandBodies bodies)
    : m_core(std::move(core))
    , m_bodies(std::make_shared<const CommandBodies>(std::move(bodies)))
{
}

bool CommandDispatcher::invoke_handler(CommandCall call, CommandResponder respond)
{
    const CommandEntry* entry = find_command(call.name);
    if (!entry) return false;
    if (entry->kind == CommandKind::Sync) {
        respond(run_sync(*m_core, entry->command, call));
        return true;
    }
    // The responder is shared so that it can still answer when the core refuses the task.
    auto shared_respond = std::make_shared<CommandResponder>(std::move(respond));
    bool started = m_core->tasks().spawn(
        run_async(m_core, m_bodies, std::move(call),
            [shared_respond](CommandAnswer answer) { (*shared_respond)(std::move(answer)); }),
        entry->name);
    if (!started) (*shared_respond)(CommandAnswer::error("Velmora is shutting down"));
    return true;
}

} // namespace velmora::core
