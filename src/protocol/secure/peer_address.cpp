#include "protocol/secure/peer_address.hpp"

#include <fmt/format.h>

namespace velmora::secure {

PeerAddress peer_address_from(const boost::asio::ip::tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    if (address.is_v4()) return peer_address::V4 { address.to_v4(), endpoint.port() };
    return peer_address::V6 { address.to_v6(), endpoint.port() };
}

std::string socket_address_text(const boost::asio::ip::tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
    return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

std::string peer_address_text(const PeerAddress& address)
{
    struct Visitor {
        std::string operator()(const peer_address::V4& v4) const
        {
            return socket_address_text({ v4.address, v4.port });
        }
        std::string operator()(const peer_address::V6& v6) const
        {
            return socket_address_text({ v6.address, v6.port });
        }
        std::string operator()(const peer_address::Relay&) const { return "relay"; }
    };
    return std::visit(Visitor {}, address);
}

} // namespace velmora::secure
