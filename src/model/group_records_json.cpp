#include "model/group_records_json.hpp"

#include "model/json/json_codec.hpp"
#include "model/json/json_value.hpp"

namespace velmora::model {

void write_device_identity_json(const DeviceIdentity& identity, std::string& out, JsonLayout layout)
{
    write_json(identity, out, layout);
}

void write_group_member_json(const GroupMember& member, std::string& out, JsonLayout layout)
{
    write_json(member, out, layout);
}

void write_display_info_json(const DisplayInfo& display, std::string& out, JsonLayout layout)
{
    write_json(display, out, layout);
}

void write_layout_node_json(const LayoutNode& node, std::string& out, JsonLayout layout)
{
    write_json(node, out, layout);
}

Result<DeviceIdentity> read_device_identity_json(JsonReader& reader)
{
    return read_json<DeviceIdentity>(reader);
}

Result<GroupMember> read_group_member_json(JsonReader& reader)
{
    return read_json<GroupMember>(reader);
}

Result<DisplayInfo> read_display_info_json(JsonReader& reader)
{
    return read_json<DisplayInfo>(reader);
}

Result<LayoutNode> read_layout_node_json(JsonReader& reader)
{
    return read_json<LayoutNode>(reader);
}

Result<Platform> read_platform_json(JsonReader& reader)
{
    return read_json<Platform>(reader);
}

Result<std::vector<GroupMember>> read_group_member_list_json(JsonReader& reader)
{
    return read_json<std::vector<GroupMember>>(reader);
}

Result<std::vector<DisplayInfo>> read_display_info_list_json(JsonReader& reader)
{
    return read_json<std::vector<DisplayInfo>>(reader);
}

Result<std::vector<LayoutNode>> read_layout_node_list_json(JsonReader& reader)
{
    return read_json<std::vector<LayoutNode>>(reader);
}

Result<std::vector<LayoutNode>> read_layout_argument(const nlohmann::json& value)
{
    return read_json_value<std::vector<LayoutNode>>(value);
}

} // namespace velmora::model
