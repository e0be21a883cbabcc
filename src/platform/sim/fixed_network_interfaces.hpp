#pragma once
// An interface list given by the test, or an enumeration failure.

#include "platform/network_interfaces.hpp"

#include <mutex>
#include <optional>

namespace velmora::platform {

class FixedNetworkInterfaces final : public NetworkInterfaces {
public:
    FixedNetworkInterfaces() = default;
    explicit FixedNetworkInterfaces(std::vector<InterfaceAddress> addresses)
        : m_addresses(std::move(addresses))
    {
    }

    Result<std::vector<InterfaceAddress>> list() const override;

    void set(std::vector<InterfaceAddress> addresses);
    // Every later list() fails with this error until set() is called.
    void fail_with(Error error);

private:
    mutable std::mutex m_mutex;
    std::vector<InterfaceAddress> m_addresses;
    std::optional<Error> m_error;
};

// "eth0", 192.168.1.10, 255.255.255.0 style shorthand for tables.
InterfaceAddress interface_address(std::string name, std::string_view address, std::string_view netmask);

} // namespace velmora::platform
