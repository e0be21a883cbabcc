#include "discovery/service_addresses.hpp"

#include <array>
#include <span>

namespace velmora::discovery {

namespace ip = boost::asio::ip;

namespace {

bool is_loopback_v4(const ip::address_v4& address)
{
    return address.to_bytes()[0] == 127;
}

bool is_zero(const ip::address& address)
{
    if (address.is_v4()) return address.to_v4().to_uint() == 0;
    auto bytes = address.to_v6().to_bytes();
    for (auto byte : bytes)
        if (byte != 0) return false;
    return true;
}

template <std::size_t N>
bool in_subnet(const std::array<unsigned char, N>& address, const std::array<unsigned char, N>& subnet,
    const std::array<unsigned char, N>& netmask)
{
    for (std::size_t i = 0; i < N; ++i)
        if (((address[i] ^ subnet[i]) & netmask[i]) != 0) return false;
    return true;
}

bool contains(const platform::InterfaceAddress& subnet, const ip::address& address)
{
    if (address.is_v4() && subnet.address.is_v4() && subnet.netmask.is_v4())
        return in_subnet(
            address.to_v4().to_bytes(), subnet.address.to_v4().to_bytes(), subnet.netmask.to_v4().to_bytes());
    if (address.is_v6() && subnet.address.is_v6() && subnet.netmask.is_v6())
        return in_subnet(
            address.to_v6().to_bytes(), subnet.address.to_v6().to_bytes(), subnet.netmask.to_v6().to_bytes());
    return false;
}

bool is_subnet(const platform::InterfaceAddress& entry)
{
    if (is_zero(entry.netmask)) return false;
    if (entry.address.is_v4()) return !is_loopback_v4(entry.address.to_v4());
    return !entry.address.to_v6().is_loopback();
}

bool qualifies(const ip::address& address)
{
    if (address.is_v4()) return !is_loopback_v4(address.to_v4());
    ip::address_v6 v6 = address.to_v6();
    return !v6.is_loopback() && !v6.is_link_local();
}

int address_class(const ip::address& address)
{
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        bool is_private = bytes[0] == 10 || (bytes[0] == 172 && (bytes[1] & 0xf0) == 16)
            || (bytes[0] == 192 && bytes[1] == 168);
        return is_private ? 0 : 2;
    }
    bool unique_local = (address.to_v6().to_bytes()[0] & 0xfe) == 0xfc;
    return unique_local ? 1 : 3;
}

} // namespace

std::vector<ip::address> collect_local_addresses(const std::vector<platform::InterfaceAddress>& interfaces)
{
    std::vector<ip::address> addresses;
    for (const platform::InterfaceAddress& entry : interfaces) {
        const ip::address& address = entry.address;
        if (is_zero(address)) continue;
        if (address.is_v4() && is_loopback_v4(address.to_v4())) continue;
        if (address.is_v6() && address.to_v6().is_loopback()) continue;
        addresses.push_back(address);
    }
    return addresses;
}

std::optional<ip::address> rank_service_addresses(const std::vector<ip::address>& addresses,
    const Result<std::vector<platform::InterfaceAddress>>& local_interfaces)
{
    std::vector<platform::InterfaceAddress> subnets;
    if (local_interfaces)
        for (const platform::InterfaceAddress& entry : *local_interfaces)
            if (is_subnet(entry)) subnets.push_back(entry);

    std::optional<ip::address> best;
    std::pair<bool, int> best_key {};
    for (const ip::address& address : addresses) {
        if (!qualifies(address)) continue;
        bool outside = true;
        for (const platform::InterfaceAddress& subnet : subnets)
            if (contains(subnet, address)) {
                outside = false;
                break;
            }
        std::pair<bool, int> key { outside, address_class(address) };
        if (!best || key < best_key) {
            best = address;
            best_key = key;
        }
    }
    return best;
}

} // namespace velmora::discovery
