#pragma once
// The computer's network interfaces with their addresses and netmasks (getifaddrs on Linux,
// GetAdaptersAddresses on Windows). Discovery derives broadcast addresses, advertised addresses
// and its local subnets from this list.

#include "base/error.hpp"

#include <boost/asio/ip/address.hpp>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform {

// One address of one interface. The netmask has the address's family; an interface with
// several addresses appears once per address.
struct InterfaceAddress {
    std::string interface_name;
    boost::asio::ip::address address;
    boost::asio::ip::address netmask;
    friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;
};

class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;
    // Every IPv4 and IPv6 address of every interface, in the order the system lists them.
    [[nodiscard]] virtual Result<std::vector<InterfaceAddress>> list() const = 0;
};

// The interfaces of this computer (of the network namespace of the calling thread on Linux).
std::unique_ptr<NetworkInterfaces> make_system_network_interfaces();

} // namespace velmora::platform
