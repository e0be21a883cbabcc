#include "platform/network_interfaces.hpp"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

namespace velmora::platform {
namespace {

namespace ip = boost::asio::ip;

// A sockaddr of the wanted family, or nullopt. An interface without a netmask (some tunnels)
// gets a zero mask, which callers treat as "no subnet".
std::optional<ip::address> to_address(const sockaddr* socket_address, int family)
{
    if (socket_address == nullptr || socket_address->sa_family != family) return std::nullopt;
    if (family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(socket_address);
        return ip::address(ip::address_v4(ntohl(v4->sin_addr.s_addr)));
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socket_address);
    ip::address_v6::bytes_type bytes {};
    std::memcpy(bytes.data(), v6->sin6_addr.s6_addr, bytes.size());
    return ip::address(ip::address_v6(bytes, v6->sin6_scope_id));
}

ip::address zero_of(int family)
{
    if (family == AF_INET) return ip::address(ip::address_v4::any());
    return ip::address(ip::address_v6::any());
}

class SystemNetworkInterfaces final : public NetworkInterfaces {
public:
    Result<std::vector<InterfaceAddress>> list() const override
    {
        ifaddrs* head = nullptr;
        if (::getifaddrs(&head) != 0)
            return fail(Error::from_errno("could not list the network interfaces", errno));
        std::vector<InterfaceAddress> addresses;
        for (const ifaddrs* entry = head; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr) continue;
            int family = entry->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) continue;
            std::optional<ip::address> address = to_address(entry->ifa_addr, family);
            if (!address) continue;
            ip::address netmask = to_address(entry->ifa_netmask, family).value_or(zero_of(family));
            addresses.push_back({ entry->ifa_name != nullptr ? entry->ifa_name : "", *address, netmask });
        }
        ::freeifaddrs(head);
        return addresses;
    }
};

} // namespace

std::unique_ptr<NetworkInterfaces> make_system_network_interfaces()
{
    return std::make_unique<SystemNetworkInterfaces>();
}

} // namespace velmora::platform
