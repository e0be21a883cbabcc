#pragma once
// The bodies of the front end's group commands. Each answers nothing on success or an error
// whose message the front end shows. The dispatcher takes the arguments; each body checks the
// permissions itself (stop_video_lease does not, respond_to_join only when approving).
//
// A body is replaced by giving its entry of CommandBodies a new function (tests do this).

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "model/group_records.hpp"
#include "model/settings.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velmora::core {

using CommandResult = async::Task<Result<void>>;

async::Task<Result<void>> request_join(
    AppCore& core, std::string peer_id, std::optional<std::string> group_id);
async::Task<Result<void>> rename_group(AppCore& core, std::string name);
async::Task<Result<void>> rename_device(AppCore& core, std::string name);
async::Task<Result<void>> update_layout(AppCore& core, std::vector<model::LayoutNode> layout);
async::Task<Result<void>> respond_to_join(AppCore& core, std::string request_id, bool approved);
async::Task<Result<void>> update_settings(AppCore& core, nlohmann::json patch);
async::Task<Result<void>> disconnect_group(AppCore& core);
async::Task<Result<void>> stop_video_lease(AppCore& core);
async::Task<Result<void>> remove_group_member(AppCore& core, std::string device_id);
async::Task<Result<void>> update_group_settings(AppCore& core, model::GroupSettingsPatch patch);

struct CommandBodies {
    std::function<CommandResult(AppCore&, std::string, std::optional<std::string>)> request_join;
    std::function<CommandResult(AppCore&, std::string)> rename_group;
    std::function<CommandResult(AppCore&, std::string)> rename_device;
    std::function<CommandResult(AppCore&, std::vector<model::LayoutNode>)> update_layout;
    std::function<CommandResult(AppCore&, std::string, bool)> respond_to_join;
    std::function<CommandResult(AppCore&, nlohmann::json)> update_settings;
    std::function<CommandResult(AppCore&)> disconnect_group;
    std::function<CommandResult(AppCore&)> stop_video_lease;
    std::function<CommandResult(AppCore&, std::string)> remove_group_member;
    std::function<CommandResult(AppCore&, model::GroupSettingsPatch)> update_group_settings;
};

// The functions above.
CommandBodies default_command_bodies();

} // namespace velmora::core
