#pragma once
// The names this computer's mDNS instance goes by. DNS labels hold at most 63 bytes, so a long
// device name is cut at a character boundary to make the whole label fit.

#include "model/group_records.hpp"

#include <string>
#include <string_view>

namespace velmora::discovery {

inline constexpr std::string_view lan_service_type = "_velmora._tcp.local.";

// ASCII letters and digits pass; every other character (one per UTF-8 sequence, or per byte
// that is not part of one) becomes "-". Runs of "-" are kept.
void sanitize_host_label(std::string_view name, std::string& out);

// "Office (3f9c0a12)".
std::string lan_instance_name(const model::DeviceIdentity& identity);
// The sanitised name without "-" at either end: "Living-Room-PC".
std::string lan_host_label(std::string_view device_name);
// "Office-3f9c0a.local.".
std::string lan_host_name(const model::DeviceIdentity& identity);
// The instance name, ".", the service type.
std::string lan_full_name(const model::DeviceIdentity& identity);

} // namespace velmora::discovery
