#include "model/group_state_json.hpp"

#include "model/json/json_codec.hpp"

namespace velmora::model {

void write_group_state_json(const GroupState& group, std::string& out, JsonLayout layout)
{
    write_json(group, out, layout);
}

void write_group_internet_policy_json(const GroupInternetPolicy& policy, std::string& out, JsonLayout layout)
{
    write_json(policy, out, layout);
}

void write_removed_member_json(const RemovedMember& removed, std::string& out, JsonLayout layout)
{
    write_json(removed, out, layout);
}

Result<GroupState> read_group_state_json(JsonReader& reader)
{
    return read_json<GroupState>(reader);
}

Result<GroupInternetPolicy> read_group_internet_policy_json(JsonReader& reader)
{
    return read_json<GroupInternetPolicy>(reader);
}

Result<std::optional<GroupInternetPolicy>> read_optional_group_internet_policy_json(JsonReader& reader)
{
    return read_json<std::optional<GroupInternetPolicy>>(reader);
}

Result<RemovedMember> read_removed_member_json(JsonReader& reader)
{
    return read_json<RemovedMember>(reader);
}

Result<std::vector<RemovedMember>> read_removed_member_list_json(JsonReader& reader)
{
    return read_json<std::vector<RemovedMember>>(reader);
}

} // namespace velmora::model
