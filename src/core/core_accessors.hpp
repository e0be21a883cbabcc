#pragma once
// Small reads of AppCore: each copies what it needs under one guard (two, in the documented
// order, for identity_and_static_key) and never fails.

#include "core/app_core.hpp"
#include "core/member_keys.hpp"
#include "protocol/wire/group_messages.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::core {

model::DeviceIdentity device_identity(AppCore& core);

// The saved settings with sharingPaused forced on while permissions are incomplete; the stored
// value is left alone.
model::AppSettings effective_settings(AppCore& core);
model::AppSettings effective_settings_of(const model::AppSettings& stored, const ProcessFlags& flags);
// effective_settings(core).sharingPaused without copying the settings.
bool effective_sharing_paused(AppCore& core);

// None without a group, and none when the stored secret is not 32 bytes.
std::optional<protocol::GroupPackage> group_package(AppCore& core);
std::optional<protocol::GroupPackage> group_package_of(const model::PersistedState& state);

// One consistent pair: the state mutex, then the key's read lock inside it.
IdentityAndKey identity_and_static_key(AppCore& core);

// The members the relay client announces: not this computer, not removed, valid identity, one
// per key, in member order. Empty without a group.
std::vector<RelayPeerKey> relay_peer_keys(AppCore& core);
std::vector<RelayPeerKey> relay_peer_keys_of(const model::PersistedState& state);

// Every member of the group but this computer, in member order; empty without a group.
std::vector<std::string> other_member_ids(AppCore& core);

model::GroupMember member_from_identity(const model::DeviceIdentity& identity);
model::GroupMember own_member_record(AppCore& core);
model::GroupMember own_member_record_of(const model::PersistedState& state, const ProcessFlags& flags);

} // namespace velmora::core
