#pragma once
// JSON forms of the group's member, identity, display and layout records. The record rules sit
// in json/json_codec.hpp (text) and json/json_value.hpp (parsed values); these are the entry
// points the rest of the program calls.

#include "base/error.hpp"
#include "model/group_records.hpp"
#include "model/json/json_reader.hpp"
#include "model/json/json_writer.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace velmora::model {

void write_device_identity_json(const DeviceIdentity& identity, std::string& out, JsonLayout layout);
void write_group_member_json(const GroupMember& member, std::string& out, JsonLayout layout);
void write_display_info_json(const DisplayInfo& display, std::string& out, JsonLayout layout);
void write_layout_node_json(const LayoutNode& node, std::string& out, JsonLayout layout);

// Each reads one value; on success the reader stands just after it.
Result<DeviceIdentity> read_device_identity_json(JsonReader& reader);
Result<GroupMember> read_group_member_json(JsonReader& reader);
Result<DisplayInfo> read_display_info_json(JsonReader& reader);
Result<LayoutNode> read_layout_node_json(JsonReader& reader);
Result<Platform> read_platform_json(JsonReader& reader);

Result<std::vector<GroupMember>> read_group_member_list_json(JsonReader& reader);
Result<std::vector<DisplayInfo>> read_display_info_list_json(JsonReader& reader);
Result<std::vector<LayoutNode>> read_layout_node_list_json(JsonReader& reader);

// The `layout` argument of update_layout: a JSON array of LayoutNode objects or arrays. Only form
// and kinds are checked; the layout rules are the group core's.
Result<std::vector<LayoutNode>> read_layout_argument(const nlohmann::json& value);

} // namespace velmora::model
