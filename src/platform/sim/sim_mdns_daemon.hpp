#pragma once
// An in-memory mDNS daemon. It records every call, can be told that the system's daemon is
// away or that an operation fails, and lets the test deliver browse events. Daemons made on
// one SimMdnsNetwork see each other's registrations as resolved and removed events.

#include "platform/mdns_daemon.hpp"
#include "platform/mdns_event_queue.hpp"

#include <mutex>
#include <set>

namespace velmora::platform {

class SimMdnsDaemon;

// The shared medium of several simulated daemons.
class SimMdnsNetwork {
public:
    void attach(SimMdnsDaemon* daemon);
    void detach(SimMdnsDaemon* daemon);
    void announce(const MdnsServiceDescription& description);
    void withdraw(const std::string& type, const std::string& full_name);
    // What a browse that starts now finds at once.
    std::vector<MdnsServiceDescription> registered(const std::string& type) const;

private:
    mutable std::mutex m_mutex;
    std::set<SimMdnsDaemon*> m_daemons;
    std::map<std::string, MdnsServiceDescription> m_services; // by full name
};

class SimMdnsDaemon final : public MdnsDaemon {
public:
    enum class Operation { Browse, StopBrowse, Register };

    explicit SimMdnsDaemon(std::shared_ptr<SimMdnsNetwork> network = nullptr);
    ~SimMdnsDaemon() override;

    Result<std::shared_ptr<MdnsEventReceiver>> browse(std::string_view type) override;
    Result<void> stop_browse(std::string_view type) override;
    Result<void> register_service(const MdnsServiceDescription& description) override;
    MdnsAnswer unregister(std::string_view full_name) override;
    MdnsAnswer shutdown() override;
    void on_established(EstablishedHandler handler) override;

    // While away, registrations fail but stay wanted; they reach the network when it returns.
    void set_available(bool available);
    // The next call of `operation` fails with `error`.
    void fail_next(Operation operation, Error error);
    // Delivers an event to the current browse of `type`; false when there is none.
    bool deliver(const std::string& type, MdnsEvent event);

    // "browse _velmora._tcp.local.", "register Office (3f9c0a12)._velmora._tcp.local.",
    // "unregister ...", "stop_browse ...", "shutdown".
    std::vector<std::string> calls() const;
    std::map<std::string, MdnsServiceDescription> services() const;
    bool is_shut_down() const;

    // From the network.
    void network_event(const std::string& type, const MdnsEvent& event);

private:
    std::optional<Error> take_failure_locked(Operation operation);

    std::shared_ptr<SimMdnsNetwork> m_network;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<std::string, MdnsServiceDescription> m_services;
    std::map<std::string, std::shared_ptr<MdnsEventQueue>> m_browses;
    std::map<Operation, Error> m_failures;
    bool m_available = true;
    std::shared_ptr<const EstablishedHandler> m_on_established;
    bool m_shut_down = false;
};

// A resolved event that carries `description` as the network would.
MdnsResolved resolved_from(const MdnsServiceDescription& description);

} // namespace velmora::platform
