#pragma once
// Which addresses this computer advertises, and which address of a resolved computer to use.

#include "base/error.hpp"
#include "platform/network_interfaces.hpp"

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <vector>

namespace velmora::discovery {

// Every interface address except 0.0.0.0, 127.0.0.0/8, :: and ::1, in the listed order;
// IPv6 link-local addresses stay.
std::vector<boost::asio::ip::address> collect_local_addresses(
    const std::vector<platform::InterfaceAddress>& interfaces);

// The best qualifying address of a service: one in a local subnet before one outside them,
// then private IPv4, IPv6 unique local, other IPv4, other IPv6; the first met among equals.
// Loopback and IPv6 link-local addresses never qualify. A failed enumeration means no local
// subnets.
std::optional<boost::asio::ip::address> rank_service_addresses(
    const std::vector<boost::asio::ip::address>& addresses,
    const Result<std::vector<platform::InterfaceAddress>>& local_interfaces);

} // namespace velmora::discovery
