#include "core/commands/command_bodies.hpp"

namespace velmora::core {

CommandBodies default_command_bodies()
{
    return CommandBodies {
        .request_join = &request_join,
        .rename_group = &rename_group,
        .rename_device = &rename_device,
        .update_layout = &update_layout,
        .respond_to_join = &respond_to_join,
        .update_settings = &update_settings,
        .disconnect_group = &disconnect_group,
        .stop_video_lease = &stop_video_lease,
        .remove_group_member = &remove_group_member,
        .update_group_settings = &update_group_settings,
    };
}

} // namespace velmora::core
