#pragma once
// Join requests this computer sends: the table of requests waiting for an answer, and taking
// the entry an arriving decision answers.

#include "base/error.hpp"
#include "core/app_core.hpp"
#include "model/payload/date_time.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::core {

inline constexpr std::string_view in_group_already_text
    = "Disconnect from the current group before joining another one.";
inline constexpr std::string_view peer_unavailable_text = "That computer is no longer available";
inline constexpr std::string_view choose_advertised_group_text
    = "Choose the advertised group instead of forming a new one.";
inline constexpr std::string_view group_not_advertised_text
    = "That group is no longer advertised by this computer.";
inline constexpr std::string_view decision_unknown_request_text
    = "join decision does not answer a request from this computer";
inline constexpr std::string_view decision_other_computer_text
    = "join decision came from a different computer";
inline constexpr std::string_view decision_late_text = "join decision arrived after the request expired";

// Drops expired entries, then the earliest-expiring ones while `limit` or more remain, then
// stores the entry (replacing one under the same id).
void insert_outgoing_join(TextMap<OutgoingJoin>& table, std::string request_id, OutgoingJoin entry,
    const model::DateTime& now, std::size_t limit);

// The entry the decision answers, removed; `channel_key` is the base64url text of the key of the
// link that carried the decision. An entry from another key stays; a late one is removed.
[[nodiscard]] Result<OutgoingJoin> take_outgoing_join(TextMap<OutgoingJoin>& table,
    std::string_view request_id, std::string_view channel_key, const model::DateTime& now);

} // namespace velmora::core
