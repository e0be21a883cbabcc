#include "platform/mdns_unavailable_daemon.hpp"

#include "platform/mdns_event_queue.hpp"

#include <map>
#include <mutex>
#include <string>

namespace velmora::platform {

namespace {

class UnavailableMdnsDaemon final : public MdnsDaemon {
public:
    explicit UnavailableMdnsDaemon(Error reason)
        : m_reason(std::move(reason))
    {
    }

    Result<std::shared_ptr<MdnsEventReceiver>> browse(std::string_view type) override
    {
        std::lock_guard lock(m_mutex);
        if (m_shut_down) return fail("the mDNS daemon has shut down");
        auto& queue = m_browses[std::string(type)];
        if (queue) queue->close();
        queue = std::make_shared<MdnsEventQueue>();
        return std::shared_ptr<MdnsEventReceiver>(queue);
    }

    Result<void> stop_browse(std::string_view type) override
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_browses.find(std::string(type)); found != m_browses.end()) {
            found->second->close();
            m_browses.erase(found);
        }
        return {};
    }

    Result<void> register_service(const MdnsServiceDescription& description) override
    {
        VELMORA_TRY(check_service_description(description));
        return fail(m_reason);
    }

    MdnsAnswer unregister(std::string_view) override { return mdns_answer({}); }

    MdnsAnswer shutdown() override
    {
        std::lock_guard lock(m_mutex);
        m_shut_down = true;
        for (auto& [type, queue] : m_browses)
            queue->close();
        m_browses.clear();
        return mdns_answer({});
    }

private:
    const Error m_reason;
    std::mutex m_mutex;
    bool m_shut_down = false;
    std::map<std::string, std::shared_ptr<MdnsEventQueue>> m_browses;
};

} // namespace

std::shared_ptr<MdnsDaemon> make_unavailable_mdns_daemon(Error reason)
{
    return std::make_shared<UnavailableMdnsDaemon>(std::move(reason));
}

} // namespace velmora::platform
