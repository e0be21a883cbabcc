#include "platform/network_interfaces.hpp"
#include "platform/win32/win32_text.hpp"

#include <cstring>
#include <iphlpapi.h>
#include <optional>
#include <vector>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace velmora::platform {
namespace {

namespace ip = boost::asio::ip;

// The adapter list of a usual computer fits; a larger one is asked for again at its size.
constexpr ULONG first_buffer_size = 16 * 1024;
constexpr int size_attempts = 4;

std::optional<ip::address> to_address(const SOCKADDR* socket_address)
{
    if (socket_address == nullptr) return std::nullopt;
    if (socket_address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(socket_address);
        return ip::address(ip::address_v4(ntohl(v4->sin_addr.s_addr)));
    }
    if (socket_address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socket_address);
        ip::address_v6::bytes_type bytes {};
        std::memcpy(bytes.data(), &v6->sin6_addr, bytes.size());
        return ip::address(ip::address_v6(bytes, v6->sin6_scope_id));
    }
    return std::nullopt;
}

// The netmask of an on-link prefix length, in the address's family.
ip::address netmask_of(const ip::address& address, unsigned prefix_length)
{
    if (address.is_v4()) {
        const unsigned bits = prefix_length > 32 ? 32 : prefix_length;
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t { 0 } << (32 - bits);
        return ip::address(ip::address_v4(mask));
    }
    ip::address_v6::bytes_type bytes {};
    unsigned remaining = prefix_length > 128 ? 128 : prefix_length;
    for (auto& byte : bytes) {
        const unsigned bits = remaining > 8 ? 8 : remaining;
        byte = static_cast<unsigned char>(bits == 0 ? 0 : 0xFF << (8 - bits));
        remaining -= bits;
    }
    return ip::address(ip::address_v6(bytes));
}

class Win32NetworkInterfaces final : public NetworkInterfaces {
public:
    Result<std::vector<InterfaceAddress>> list() const override
    {
        const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
        ULONG size = first_buffer_size;
        std::vector<std::byte> buffer;
        ULONG result = ERROR_BUFFER_OVERFLOW;
        for (int attempt = 0; attempt < size_attempts && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
            buffer.resize(size);
            result = ::GetAdaptersAddresses(
                AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        }
        if (result == ERROR_NO_DATA) return std::vector<InterfaceAddress> {};
        if (result != ERROR_SUCCESS)
            return fail(platform::win32::win32_error("could not list the network interfaces", result));
        std::vector<InterfaceAddress> addresses;
        for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
             adapter = adapter->Next) {
            const std::string name = adapter->FriendlyName != nullptr
                ? platform::win32::to_utf8(adapter->FriendlyName)
                : std::string(adapter->AdapterName != nullptr ? adapter->AdapterName : "");
            for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
                auto address = to_address(unicast->Address.lpSockaddr);
                if (!address) continue;
                addresses.push_back({ name, *address, netmask_of(*address, unicast->OnLinkPrefixLength) });
            }
        }
        return addresses;
    }
};

} // namespace

std::unique_ptr<NetworkInterfaces> make_system_network_interfaces()
{
    return std::make_unique<Win32NetworkInterfaces>();
}

} // namespace velmora::platform
