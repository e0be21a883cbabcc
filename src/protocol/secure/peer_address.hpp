#pragma once
// Where the peer of a link is: an IPv4 or IPv6 socket address, or the Internet relay.

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>
#include <variant>

namespace velmora::secure {

namespace peer_address {
struct V4 {
    boost::asio::ip::address_v4 address;
    std::uint16_t port = 0;
    bool operator==(const V4&) const = default;
};
struct V6 {
    boost::asio::ip::address_v6 address;
    std::uint16_t port = 0;
    bool operator==(const V6&) const = default;
};
// The link runs through the relay; there is no address of the peer.
struct Relay {
    bool operator==(const Relay&) const = default;
};
} // namespace peer_address

using PeerAddress = std::variant<peer_address::V4, peer_address::V6, peer_address::Relay>;

// A relay address is a relay path; every other address is a local-network path.
inline bool is_relay_path(const PeerAddress& address)
{
    return std::holds_alternative<peer_address::Relay>(address);
}

PeerAddress peer_address_from(const boost::asio::ip::tcp::endpoint& endpoint);

// "address:port", with IPv6 addresses in square brackets.
std::string socket_address_text(const boost::asio::ip::tcp::endpoint& endpoint);
// The same for a LAN address; "relay" for the relay.
std::string peer_address_text(const PeerAddress& address);

} // namespace velmora::secure
