#pragma once
// JSON forms of GroupState and the records inside it. The writers leave `internet` out when
// there is no policy and `removed` out when it is empty.

#include "base/error.hpp"
#include "model/group_state.hpp"
#include "model/json/json_reader.hpp"
#include "model/json/json_writer.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velmora::model {

void write_group_state_json(const GroupState& group, std::string& out, JsonLayout layout);
void write_group_internet_policy_json(const GroupInternetPolicy& policy, std::string& out, JsonLayout layout);
void write_removed_member_json(const RemovedMember& removed, std::string& out, JsonLayout layout);

Result<GroupState> read_group_state_json(JsonReader& reader);
Result<GroupInternetPolicy> read_group_internet_policy_json(JsonReader& reader);
// null reads as absent.
Result<std::optional<GroupInternetPolicy>> read_optional_group_internet_policy_json(JsonReader& reader);
Result<RemovedMember> read_removed_member_json(JsonReader& reader);
Result<std::vector<RemovedMember>> read_removed_member_list_json(JsonReader& reader);

} // namespace velmora::model
