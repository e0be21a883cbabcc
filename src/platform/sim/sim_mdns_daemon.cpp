#include "platform/sim/sim_mdns_daemon.hpp"

namespace velmora::platform {

MdnsResolved resolved_from(const MdnsServiceDescription& description)
{
    MdnsResolved resolved;
    resolved.full_name = description.full_name();
    resolved.host_name = description.host_name;
    resolved.addresses = description.addresses;
    resolved.port = description.port;
    for (const auto& [key, value] : description.txt)
        resolved.txt.emplace(key, value);
    return resolved;
}

void SimMdnsNetwork::attach(SimMdnsDaemon* daemon)
{
    std::lock_guard lock(m_mutex);
    m_daemons.insert(daemon);
}

void SimMdnsNetwork::detach(SimMdnsDaemon* daemon)
{
    std::lock_guard lock(m_mutex);
    m_daemons.erase(daemon);
}

void SimMdnsNetwork::announce(const MdnsServiceDescription& description)
{
    std::set<SimMdnsDaemon*> daemons;
    {
        std::lock_guard lock(m_mutex);
        m_services[description.full_name()] = description;
        daemons = m_daemons;
    }
    for (SimMdnsDaemon* daemon : daemons)
        daemon->network_event(description.type, resolved_from(description));
}

void SimMdnsNetwork::withdraw(const std::string& type, const std::string& full_name)
{
    std::set<SimMdnsDaemon*> daemons;
    {
        std::lock_guard lock(m_mutex);
        if (m_services.erase(full_name) == 0) return;
        daemons = m_daemons;
    }
    for (SimMdnsDaemon* daemon : daemons)
        daemon->network_event(type, MdnsRemoved { type, full_name });
}

std::vector<MdnsServiceDescription> SimMdnsNetwork::registered(const std::string& type) const
{
    std::lock_guard lock(m_mutex);
    std::vector<MdnsServiceDescription> found;
    for (const auto& [name, description] : m_services)
        if (description.type == type) found.push_back(description);
    return found;
}

SimMdnsDaemon::SimMdnsDaemon(std::shared_ptr<SimMdnsNetwork> network)
    : m_network(std::move(network))
{
    if (m_network) m_network->attach(this);
}

SimMdnsDaemon::~SimMdnsDaemon()
{
    if (m_network) m_network->detach(this);
}

std::optional<Error> SimMdnsDaemon::take_failure_locked(Operation operation)
{
    auto found = m_failures.find(operation);
    if (found == m_failures.end()) return std::nullopt;
    Error error = std::move(found->second);
    m_failures.erase(found);
    return error;
}

Result<std::shared_ptr<MdnsEventReceiver>> SimMdnsDaemon::browse(std::string_view type)
{
    auto queue = std::make_shared<MdnsEventQueue>();
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("browse " + std::string(type));
        if (m_shut_down) return fail("the mDNS daemon was shut down");
        if (auto error = take_failure_locked(Operation::Browse)) return fail(*error);
        auto& slot = m_browses[std::string(type)];
        if (slot) slot->close();
        slot = queue;
    }
    if (m_network)
        for (const MdnsServiceDescription& description : m_network->registered(std::string(type)))
            queue->push(resolved_from(description));
    return queue;
}

Result<void> SimMdnsDaemon::stop_browse(std::string_view type)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back("stop_browse " + std::string(type));
    if (auto error = take_failure_locked(Operation::StopBrowse)) return fail(*error);
    auto found = m_browses.find(std::string(type));
    if (found == m_browses.end()) return {};
    found->second->close();
    m_browses.erase(found);
    return {};
}

Result<void> SimMdnsDaemon::register_service(const MdnsServiceDescription& description)
{
    if (Result<void> checked = check_service_description(description); !checked) return checked;
    std::shared_ptr<const EstablishedHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("register " + description.full_name());
        if (m_shut_down) return fail("the mDNS daemon was shut down");
        if (auto error = take_failure_locked(Operation::Register)) return fail(*error);
        m_services[description.full_name()] = description;
        if (!m_available) return fail("the mDNS daemon is not running");
        handler = m_on_established;
    }
    if (m_network) m_network->announce(description);
    if (handler && *handler) (*handler)(description.full_name());
    return {};
}

void SimMdnsDaemon::on_established(EstablishedHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_on_established = std::make_shared<const EstablishedHandler>(std::move(handler));
}

MdnsAnswer SimMdnsDaemon::unregister(std::string_view full_name)
{
    std::optional<MdnsServiceDescription> withdrawn;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("unregister " + std::string(full_name));
        auto found = m_services.find(std::string(full_name));
        if (found != m_services.end()) {
            withdrawn = found->second;
            m_services.erase(found);
        }
    }
    if (withdrawn && m_network) m_network->withdraw(withdrawn->type, withdrawn->full_name());
    return mdns_answer({});
}

MdnsAnswer SimMdnsDaemon::shutdown()
{
    std::map<std::string, MdnsServiceDescription> withdrawn;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("shutdown");
        if (m_shut_down) return mdns_answer({});
        m_shut_down = true;
        for (auto& [type, queue] : m_browses)
            queue->close();
        m_browses.clear();
        withdrawn.swap(m_services);
    }
    if (m_network)
        for (const auto& [name, description] : withdrawn)
            m_network->withdraw(description.type, name);
    return mdns_answer({});
}

void SimMdnsDaemon::set_available(bool available)
{
    std::map<std::string, MdnsServiceDescription> wanted;
    std::shared_ptr<const EstablishedHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        bool returned = available && !m_available;
        m_available = available;
        if (returned) wanted = m_services;
        handler = m_on_established;
    }
    if (m_network)
        for (const auto& [name, description] : wanted)
            m_network->announce(description);
    if (handler && *handler)
        for (const auto& [name, description] : wanted)
            (*handler)(name);
}

void SimMdnsDaemon::fail_next(Operation operation, Error error)
{
    std::lock_guard lock(m_mutex);
    m_failures.insert_or_assign(operation, std::move(error));
}

bool SimMdnsDaemon::deliver(const std::string& type, MdnsEvent event)
{
    std::shared_ptr<MdnsEventQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_browses.find(type);
        if (found == m_browses.end()) return false;
        queue = found->second;
    }
    queue->push(std::move(event));
    return true;
}

void SimMdnsDaemon::network_event(const std::string& type, const MdnsEvent& event)
{
    deliver(type, event);
}

std::vector<std::string> SimMdnsDaemon::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::map<std::string, MdnsServiceDescription> SimMdnsDaemon::services() const
{
    std::lock_guard lock(m_mutex);
    return m_services;
}

bool SimMdnsDaemon::is_shut_down() const
{
    std::lock_guard lock(m_mutex);
    return m_shut_down;
}

} // namespace velmora::platform
