#include "platform/sim/fixed_network_interfaces.hpp"

namespace velmora::platform {

Result<std::vector<InterfaceAddress>> FixedNetworkInterfaces::list() const
{
    std::lock_guard lock(m_mutex);
    if (m_error) return fail(*m_error);
    return m_addresses;
}

void FixedNetworkInterfaces::set(std::vector<InterfaceAddress> addresses)
{
    std::lock_guard lock(m_mutex);
    m_addresses = std::move(addresses);
    m_error.reset();
}

void FixedNetworkInterfaces::fail_with(Error error)
{
    std::lock_guard lock(m_mutex);
    m_error = std::move(error);
}

InterfaceAddress interface_address(std::string name, std::string_view address, std::string_view netmask)
{
    return { std::move(name), boost::asio::ip::make_address(address),
        boost::asio::ip::make_address(netmask) };
}

} // namespace velmora::platform
