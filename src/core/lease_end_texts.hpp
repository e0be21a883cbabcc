#pragma once
// Why a remote-view lease ended: the texts its end carries.

#include <string_view>

namespace velmora::core {

// Why a lease ended; the text travels to the other members in LeaseRevoked.
inline constexpr std::string_view lease_end_preview_closed = "Remote preview was closed";
inline constexpr std::string_view lease_end_input_returned = "Input returned to the viewing computer";
inline constexpr std::string_view lease_end_physical_input
    = "Physical input occurred on the streamed computer";
inline constexpr std::string_view lease_end_sharing_paused = "Sharing is paused on this computer";
inline constexpr std::string_view lease_end_viewer_opted_out
    = "Remote view is not enabled on the viewing computer";
inline constexpr std::string_view lease_end_remote_view_off = "Remote view was turned off";
inline constexpr std::string_view lease_end_internet_video_off = "Preview over the Internet was turned off";
inline constexpr std::string_view lease_end_member_removed = "The computer was removed from the group";
inline constexpr std::string_view lease_end_left_group = "Computer disconnected from the group";
inline constexpr std::string_view lease_end_permissions_lost = "System permissions are required";
inline constexpr std::string_view lease_end_video_ended = "The video connection ended";

} // namespace velmora::core
