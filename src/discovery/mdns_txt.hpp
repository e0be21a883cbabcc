#pragma once
// The TXT record of this computer's mDNS instance, written and read. Each entry ("key=value")
// holds at most 255 bytes, so a long value is cut at a character boundary.

#include "base/clock.hpp"
#include "base/error.hpp"
#include "discovery/lan_sighting.hpp"
#include "platform/mdns_daemon.hpp"
#include "platform/network_interfaces.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::discovery {

// v, id, name, platform, pk, udp, group_id, group_name, group_count, paused.
std::map<std::string, std::string> build_lan_txt(const LocalServiceFacts& facts);

// The value of `key` as text: absent when the key is missing; empty for a key without a value
// and for a value that is not valid UTF-8.
std::optional<std::string> txt_text(const platform::MdnsTxt& txt, std::string_view key);
// A decimal integer 0..65535, a leading "+" allowed, nothing else.
std::optional<std::uint16_t> read_txt_port(std::string_view text);
// A decimal unsigned 64-bit integer, a leading "+" allowed; anything else reads as 0.
std::uint64_t read_txt_count(std::string_view text);
// Exactly "1" or "true".
bool read_txt_paused(std::string_view text);
// "windows", "macos" or "linux", else unknown.
model::Platform read_txt_platform(std::string_view text);

// A sighting from a resolved service, or why it is incomplete: id, name, pk and udp are
// required, udp must be a port, and one of its addresses must qualify (rank_service_addresses).
[[nodiscard]] Result<LanSighting> parse_resolved_service(const platform::MdnsResolved& service,
    const Result<std::vector<platform::InterfaceAddress>>& local_interfaces, MonotonicClock::time_point now);

} // namespace velmora::discovery
