#include "network/network.hpp"

namespace velmora::network {

Network::Network(std::shared_ptr<NetworkContext> context)
    : m_context(std::move(context))
{
}

void Network::close_links()
{
    m_context->realtime_slots->clear();
}

void Network::forget_member(std::string_view member_id)
{
    m_context->realtime_slots->forget_member(member_id);
}

void Network::forget_group()
{
    m_context->realtime_slots->clear();
}

} // namespace velmora::network
