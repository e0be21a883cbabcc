// The mDNS daemon through libavahi-client.
//
// Everything Avahi is touched from the threaded poll's thread (in callbacks) or under its lock.
// The poll and the client are freed by the stop, which a shutdown runs on a thread of its own
// while other threads may still call in; every call holds the lifetime lock, so the stop waits
// for calls in progress and a call after it finds the handles gone.
// The client is made with AVAHI_CLIENT_NO_FAIL, so it exists while the system's avahi-daemon is
// not there yet. Registrations and browses are kept as wishes and carried out whenever the
// client reaches the running state: at the first start of the daemon and after each restart
// (a restart disconnects the client, which is then freed with its objects and made anew).

#include "base/async/program_thread.hpp"
#include "base/log.hpp"
#include "platform/mdns_daemon.hpp"
#include "platform/mdns_event_queue.hpp"

#include <algorithm>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace velmora::platform {
namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view local_domain_suffix = ".local.";
// After a failure that is not a plain disconnect, the next client waits this long, so a bus that
// refuses us is not hammered.
constexpr unsigned reconnect_delay_after_failure_ms = 1000;

Error avahi_error(std::string_view context, int code)
{
    return Error::format("{}: {}", context, avahi_strerror(code));
}

// "_velmora._tcp.local." -> ("_velmora._tcp", "local").
std::pair<std::string, std::string> split_type(std::string_view type)
{
    std::string_view bare = type;
    if (bare.ends_with('.')) bare.remove_suffix(1);
    if (bare.ends_with(".local")) return { std::string(bare.substr(0, bare.size() - 6)), "local" };
    return { std::string(bare), "local" };
}

std::string without_final_dot(std::string_view name)
{
    if (name.ends_with('.')) name.remove_suffix(1);
    return std::string(name);
}

AvahiAddress to_avahi_address(const ip::address& address)
{
    AvahiAddress result {};
    if (address.is_v4()) {
        result.proto = AVAHI_PROTO_INET;
        auto bytes = address.to_v4().to_bytes();
        std::memcpy(&result.data.ipv4.address, bytes.data(), bytes.size());
    } else {
        result.proto = AVAHI_PROTO_INET6;
        auto bytes = address.to_v6().to_bytes();
        std::memcpy(result.data.ipv6.address, bytes.data(), bytes.size());
    }
    return result;
}

std::optional<ip::address> from_avahi_address(const AvahiAddress* address, AvahiIfIndex interface)
{
    if (address == nullptr) return std::nullopt;
    if (address->proto == AVAHI_PROTO_INET) {
        ip::address_v4::bytes_type bytes {};
        std::memcpy(bytes.data(), &address->data.ipv4.address, bytes.size());
        return ip::address(ip::address_v4(bytes));
    }
    if (address->proto == AVAHI_PROTO_INET6) {
        ip::address_v6::bytes_type bytes {};
        std::memcpy(bytes.data(), address->data.ipv6.address, bytes.size());
        ip::address_v6 v6(bytes);
        if (v6.is_link_local() && interface >= 0) v6.scope_id(static_cast<unsigned long>(interface));
        return ip::address(v6);
    }
    return std::nullopt;
}

MdnsTxt read_txt(AvahiStringList* list)
{
    MdnsTxt txt;
    for (AvahiStringList* item = list; item != nullptr; item = avahi_string_list_get_next(item)) {
        char* key = nullptr;
        char* value = nullptr;
        size_t size = 0;
        if (avahi_string_list_get_pair(item, &key, &value, &size) != 0) continue;
        std::optional<std::string> text;
        if (value != nullptr) text = std::string(value, size);
        // The first entry of a key counts (RFC 6763, 6.4).
        txt.emplace(key, std::move(text));
        avahi_free(key);
        avahi_free(value);
    }
    return txt;
}

struct StringListDeleter {
    void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};
using StringList = std::unique_ptr<AvahiStringList, StringListDeleter>;

StringList make_txt(const std::map<std::string, std::string>& txt)
{
    AvahiStringList* list = nullptr;
    for (const auto& [key, value] : txt)
        list = avahi_string_list_add_pair_arbitrary(
            list, key.c_str(), reinterpret_cast<const uint8_t*>(value.data()), value.size());
    return StringList(list);
}

class AvahiMdnsDaemon;

// One browse wish and what it found. Resolvers are kept open, so changed records come again.
struct Browse {
    using InstanceKey = std::tuple<AvahiIfIndex, AvahiProtocol, std::string>;
    struct Resolving {
        Browse* browse = nullptr;
        InstanceKey key;
        AvahiServiceResolver* resolver = nullptr;
        std::optional<ip::address> address;
    };

    AvahiMdnsDaemon* daemon = nullptr;
    std::string type; // "_velmora._tcp.local."
    std::shared_ptr<MdnsEventQueue> queue = std::make_shared<MdnsEventQueue>();
    AvahiServiceBrowser* browser = nullptr;
    std::map<InstanceKey, std::unique_ptr<Resolving>> instances;

    std::string full_name(std::string_view name) const { return std::string(name) + "." + type; }
    void free_objects();
    // Every address found for `name` on any interface.
    std::vector<ip::address> addresses_of(std::string_view name) const;
    bool has_instance(std::string_view name) const;
};

struct Service {
    MdnsServiceDescription description;
    AvahiEntryGroup* group = nullptr;
    std::shared_ptr<const MdnsDaemon::EstablishedHandler> on_established;
    void free_group()
    {
        if (group != nullptr) avahi_entry_group_free(group);
        group = nullptr;
    }
};

void Browse::free_objects()
{
    for (auto& [key, resolving] : instances)
        if (resolving->resolver != nullptr) avahi_service_resolver_free(resolving->resolver);
    instances.clear();
    if (browser != nullptr) avahi_service_browser_free(browser);
    browser = nullptr;
}

std::vector<ip::address> Browse::addresses_of(std::string_view name) const
{
    std::vector<ip::address> addresses;
    for (const auto& [key, resolving] : instances)
        if (std::get<2>(key) == name && resolving->address
            && std::find(addresses.begin(), addresses.end(), *resolving->address) == addresses.end())
            addresses.push_back(*resolving->address);
    return addresses;
}

bool Browse::has_instance(std::string_view name) const
{
    for (const auto& [key, resolving] : instances)
        if (std::get<2>(key) == name) return true;
    return false;
}

class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll)
        : m_poll(poll)
    {
        avahi_threaded_poll_lock(m_poll);
    }
    ~PollLock() { avahi_threaded_poll_unlock(m_poll); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* m_poll;
};

class AvahiMdnsDaemon final : public MdnsDaemon, public std::enable_shared_from_this<AvahiMdnsDaemon> {
public:
    AvahiMdnsDaemon() = default;
    ~AvahiMdnsDaemon() override { stop(); }

    Result<void> start();

    Result<std::shared_ptr<MdnsEventReceiver>> browse(std::string_view type) override;
    Result<void> stop_browse(std::string_view type) override;
    Result<void> register_service(const MdnsServiceDescription& description) override;
    MdnsAnswer unregister(std::string_view full_name) override;
    void on_established(EstablishedHandler handler) override;
    MdnsAnswer shutdown() override;

private:
    static void on_client_state(AvahiClient* client, AvahiClientState state, void* self);
    static void on_reconnect(AvahiTimeout* timeout, void* self);
    static void on_group_state(AvahiEntryGroup* group, AvahiEntryGroupState state, void* service);
    static void on_browse_event(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
        AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
        AvahiLookupResultFlags flags, void* browse);
    static void on_resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
        AvahiResolverEvent event, const char* name, const char* type, const char* domain,
        const char* host_name, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
        AvahiLookupResultFlags flags, void* resolving);

    // All of these run on the poll thread or under its lock.
    void client_running();
    void drop_client_objects();
    void schedule_reconnect(unsigned delay_ms);
    Result<void> create_group(Service& service);
    Result<void> create_browser(Browse& browse);
    bool running() const
    {
        return m_client != nullptr && avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING;
    }
    void stop();

    // Held by every call from outside and by the stop; not by the poll thread's callbacks, which
    // the stop ends by joining that thread. Taken before the poll lock.
    std::mutex m_lifetime;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiTimeout* m_reconnect = nullptr;
    bool m_shut_down = false;
    std::map<std::string, std::unique_ptr<Service>> m_services; // by full name
    std::shared_ptr<const EstablishedHandler> m_on_established; // under the poll lock
    std::map<std::string, std::unique_ptr<Browse>> m_browses; // by type
};

Result<void> AvahiMdnsDaemon::start()
{
    m_poll = avahi_threaded_poll_new();
    if (m_poll == nullptr) return fail("could not create the Avahi event loop");
    int error = 0;
    m_client = avahi_client_new(
        avahi_threaded_poll_get(m_poll), AVAHI_CLIENT_NO_FAIL, &on_client_state, this, &error);
    if (m_client == nullptr) return fail(avahi_error("could not create an Avahi client", error));
    if (avahi_threaded_poll_start(m_poll) < 0) return fail("could not start the Avahi event loop");
    return {};
}

void AvahiMdnsDaemon::stop()
{
    std::lock_guard lifetime(m_lifetime);
    if (m_poll == nullptr) return;
    avahi_threaded_poll_stop(m_poll);
    // The poll thread has ended and no call is in progress; nothing else touches Avahi now.
    for (auto& [name, service] : m_services)
        service->free_group();
    for (auto& [type, browse] : m_browses) {
        browse->free_objects();
        browse->queue->close();
    }
    m_services.clear();
    m_browses.clear();
    if (m_reconnect != nullptr) avahi_threaded_poll_get(m_poll)->timeout_free(m_reconnect);
    m_reconnect = nullptr;
    if (m_client != nullptr) avahi_client_free(m_client);
    m_client = nullptr;
    avahi_threaded_poll_free(m_poll);
    m_poll = nullptr;
}

void AvahiMdnsDaemon::on_client_state(AvahiClient* client, AvahiClientState state, void* self_pointer)
{
    auto* self = static_cast<AvahiMdnsDaemon*>(self_pointer);
    // The first call comes from inside avahi_client_new, before it returned the handle.
    if (self->m_client == nullptr) self->m_client = client;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        VELMORA_DEBUG(log_targets::discovery, "mDNS daemon is running");
        self->client_running();
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon renames its own host; our records are published again once it runs.
        for (auto& [name, service] : self->m_services)
            if (service->group != nullptr) avahi_entry_group_reset(service->group);
        break;
    case AVAHI_CLIENT_CONNECTING:
        VELMORA_DEBUG(log_targets::discovery, "waiting for the mDNS daemon");
        break;
    case AVAHI_CLIENT_FAILURE: {
        int error = avahi_client_errno(client);
        VELMORA_DEBUG(log_targets::discovery, "mDNS daemon connection failed: {}", avahi_strerror(error));
        // Avahi wants the client and its objects freed and a new client made; not from inside
        // the client's own callback, so on the next turn of the loop.
        self->schedule_reconnect(error == AVAHI_ERR_DISCONNECTED ? 0 : reconnect_delay_after_failure_ms);
        break;
    }
    }
}

void AvahiMdnsDaemon::schedule_reconnect(unsigned delay_ms)
{
    const AvahiPoll* api = avahi_threaded_poll_get(m_poll);
    timeval when {};
    avahi_elapse_time(&when, delay_ms, 0);
    if (m_reconnect != nullptr)
        api->timeout_update(m_reconnect, &when);
    else
        m_reconnect = api->timeout_new(api, &when, &on_reconnect, this);
}

void AvahiMdnsDaemon::on_reconnect(AvahiTimeout*, void* self_pointer)
{
    auto* self = static_cast<AvahiMdnsDaemon*>(self_pointer);
    const AvahiPoll* api = avahi_threaded_poll_get(self->m_poll);
    api->timeout_update(self->m_reconnect, nullptr); // disarm; kept for the next failure
    if (self->m_shut_down) return;
    self->drop_client_objects();
    if (self->m_client != nullptr) avahi_client_free(self->m_client);
    self->m_client = nullptr;
    int error = 0;
    AvahiClient* client = avahi_client_new(api, AVAHI_CLIENT_NO_FAIL, &on_client_state, self, &error);
    if (client == nullptr) {
        VELMORA_DEBUG(log_targets::discovery, "could not create an Avahi client: {}", avahi_strerror(error));
        self->schedule_reconnect(reconnect_delay_after_failure_ms);
        return;
    }
    self->m_client = client;
}

void AvahiMdnsDaemon::drop_client_objects()
{
    for (auto& [name, service] : m_services)
        service->free_group();
    for (auto& [type, browse] : m_browses)
        browse->free_objects();
}

void AvahiMdnsDaemon::client_running()
{
    if (m_shut_down) return;
    for (auto& [name, service] : m_services) {
        service->free_group();
        if (Result<void> created = create_group(*service); !created)
            VELMORA_DEBUG(log_targets::discovery, "could not register {}: {}", name, created.error());
    }
    for (auto& [type, browse] : m_browses) {
        if (browse->browser != nullptr) continue;
        if (Result<void> created = create_browser(*browse); !created)
            VELMORA_DEBUG(log_targets::discovery, "could not browse {}: {}", type, created.error());
    }
}

Result<void> AvahiMdnsDaemon::create_group(Service& service)
{
    const MdnsServiceDescription& description = service.description;
    AvahiEntryGroup* group = avahi_entry_group_new(m_client, &on_group_state, &service);
    if (group == nullptr)
        return fail(avahi_error("could not create an entry group", avahi_client_errno(m_client)));
    service.group = group;
    std::string host = without_final_dot(description.host_name);
    for (const ip::address& address : description.addresses) {
        AvahiAddress avahi_address = to_avahi_address(address);
        // The daemon publishes the reverse entry for its own host name already.
        int result = avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
            AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &avahi_address);
        if (result < 0) {
            service.free_group();
            return fail(avahi_error("could not add address " + address.to_string(), result));
        }
    }
    auto [type, domain] = split_type(description.type);
    StringList txt = make_txt(description.txt);
    int result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
        AvahiPublishFlags {}, description.instance_name.c_str(), type.c_str(), domain.c_str(), host.c_str(),
        description.port, txt.get());
    if (result < 0) {
        service.free_group();
        return fail(avahi_error("could not add the service", result));
    }
    result = avahi_entry_group_commit(group);
    if (result < 0) {
        service.free_group();
        return fail(avahi_error("could not publish the service", result));
    }
    return {};
}

void AvahiMdnsDaemon::on_group_state(
    AvahiEntryGroup* group, AvahiEntryGroupState state, void* service_pointer)
{
    auto* service = static_cast<Service*>(service_pointer);
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        VELMORA_DEBUG(
            log_targets::discovery, "mDNS instance {} established", service->description.full_name());
        if (service->on_established && *service->on_established)
            (*service->on_established)(service->description.full_name());
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        VELMORA_DEBUG(log_targets::discovery, "mDNS instance {} collides with another on the network",
            service->description.full_name());
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        VELMORA_DEBUG(log_targets::discovery, "mDNS instance {} failed: {}", service->description.full_name(),
            avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
    default:
        break;
    }
}

Result<void> AvahiMdnsDaemon::create_browser(Browse& browse)
{
    auto [type, domain] = split_type(browse.type);
    browse.browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
        domain.c_str(), AvahiLookupFlags {}, &on_browse_event, &browse);
    if (browse.browser == nullptr)
        return fail(avahi_error("could not create a service browser", avahi_client_errno(m_client)));
    return {};
}

void AvahiMdnsDaemon::on_browse_event(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
    AvahiBrowserEvent event, const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
    void* browse_pointer)
{
    auto* browse = static_cast<Browse*>(browse_pointer);
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        Browse::InstanceKey key { interface, protocol, name };
        if (browse->instances.contains(key)) return;
        auto resolving = std::make_unique<Browse::Resolving>();
        resolving->browse = browse;
        resolving->key = key;
        // The address of the instance's own protocol: with either, the daemon answers whichever
        // record it holds first, so an instance seen over IPv4 could resolve to nothing but an
        // IPv6 link-local address, which is of no use for a link.
        resolving->resolver = avahi_service_resolver_new(browse->daemon->m_client, interface, protocol, name,
            type, domain, protocol, AvahiLookupFlags {}, &on_resolved, resolving.get());
        if (resolving->resolver == nullptr) {
            VELMORA_DEBUG(log_targets::discovery, "could not resolve {}: {}", browse->full_name(name),
                avahi_strerror(avahi_client_errno(browse->daemon->m_client)));
            return;
        }
        browse->instances.emplace(key, std::move(resolving));
        break;
    }
    case AVAHI_BROWSER_REMOVE: {
        auto found = browse->instances.find(Browse::InstanceKey { interface, protocol, name });
        if (found != browse->instances.end()) {
            if (found->second->resolver != nullptr) avahi_service_resolver_free(found->second->resolver);
            browse->instances.erase(found);
        }
        // One removal per instance, once it is gone from every interface.
        if (!browse->has_instance(name))
            browse->queue->push(MdnsRemoved { browse->type, browse->full_name(name) });
        break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
        browse->queue->push(MdnsOtherEvent { "all for now" });
        break;
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        browse->queue->push(MdnsOtherEvent { "cache exhausted" });
        break;
    case AVAHI_BROWSER_FAILURE:
        VELMORA_DEBUG(log_targets::discovery, "browsing {} failed: {}", browse->type,
            avahi_strerror(avahi_client_errno(browse->daemon->m_client)));
        browse->queue->push(MdnsOtherEvent { "failure" });
        break;
    }
}

void AvahiMdnsDaemon::on_resolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
    AvahiResolverEvent event, const char* name, const char*, const char*, const char* host_name,
    const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
    void* resolving_pointer)
{
    auto* resolving = static_cast<Browse::Resolving*>(resolving_pointer);
    Browse* browse = resolving->browse;
    std::string full_name = browse->full_name(name);
    if (event != AVAHI_RESOLVER_FOUND) {
        VELMORA_DEBUG(log_targets::discovery, "could not resolve {}: {}", full_name,
            avahi_strerror(avahi_client_errno(browse->daemon->m_client)));
        return;
    }
    resolving->address = from_avahi_address(address, interface);
    MdnsResolved resolved;
    resolved.full_name = std::move(full_name);
    resolved.host_name = host_name != nullptr ? host_name : "";
    resolved.addresses = browse->addresses_of(name);
    resolved.port = port;
    resolved.txt = read_txt(txt);
    browse->queue->push(std::move(resolved));
}

Result<std::shared_ptr<MdnsEventReceiver>> AvahiMdnsDaemon::browse(std::string_view type)
{
    std::lock_guard lifetime(m_lifetime);
    if (m_poll == nullptr) return fail("the mDNS daemon was shut down");
    PollLock lock(m_poll);
    if (m_shut_down) return fail("the mDNS daemon was shut down");
    auto browse = std::make_unique<Browse>();
    browse->daemon = this;
    browse->type = std::string(type);
    if (running()) {
        if (Result<void> created = create_browser(*browse); !created) return fail(created.error());
    }
    std::shared_ptr<MdnsEventReceiver> receiver = browse->queue;
    auto& slot = m_browses[browse->type];
    if (slot) {
        slot->free_objects();
        slot->queue->close();
    }
    slot = std::move(browse);
    return receiver;
}

Result<void> AvahiMdnsDaemon::stop_browse(std::string_view type)
{
    std::lock_guard lifetime(m_lifetime);
    // After the stop nothing is browsed.
    if (m_poll == nullptr) return {};
    PollLock lock(m_poll);
    auto found = m_browses.find(std::string(type));
    if (found == m_browses.end()) return {};
    found->second->free_objects();
    found->second->queue->close();
    m_browses.erase(found);
    return {};
}

Result<void> AvahiMdnsDaemon::register_service(const MdnsServiceDescription& description)
{
    if (Result<void> checked = check_service_description(description); !checked) return checked;
    std::lock_guard lifetime(m_lifetime);
    if (m_poll == nullptr) return fail("the mDNS daemon was shut down");
    PollLock lock(m_poll);
    if (m_shut_down) return fail("the mDNS daemon was shut down");
    std::string full_name = description.full_name();
    auto& slot = m_services[full_name];
    if (slot) slot->free_group();
    slot = std::make_unique<Service>();
    slot->description = description;
    slot->on_established = m_on_established;
    if (!running()) return fail("the mDNS daemon is not running");
    return create_group(*slot);
}

void AvahiMdnsDaemon::on_established(EstablishedHandler handler)
{
    auto shared = std::make_shared<const EstablishedHandler>(std::move(handler));
    std::lock_guard lifetime(m_lifetime);
    if (m_poll == nullptr) return;
    PollLock lock(m_poll);
    m_on_established = shared;
    for (auto& [name, service] : m_services)
        service->on_established = shared;
}

MdnsAnswer AvahiMdnsDaemon::unregister(std::string_view full_name)
{
    std::lock_guard lifetime(m_lifetime);
    // After the stop everything is withdrawn already.
    if (m_poll == nullptr) return mdns_answer({});
    PollLock lock(m_poll);
    auto found = m_services.find(std::string(full_name));
    if (found != m_services.end()) {
        // Freeing the group withdraws its records; the daemon sends the goodbyes.
        found->second->free_group();
        m_services.erase(found);
    }
    return mdns_answer({});
}

MdnsAnswer AvahiMdnsDaemon::shutdown()
{
    {
        std::lock_guard lifetime(m_lifetime);
        if (m_poll == nullptr) return mdns_answer({});
        PollLock lock(m_poll);
        if (m_shut_down) return mdns_answer({});
        m_shut_down = true;
        for (auto& [type, browse] : m_browses)
            browse->queue->close();
    }
    // Withdrawing waits for the bus; the caller does not wait for that.
    auto promise = std::make_shared<std::promise<Result<void>>>();
    MdnsAnswer answer = promise->get_future().share();
    std::thread([self = shared_from_this(), promise] {
        async::set_current_thread_name("velmora-mdns-withdraw");
        self->stop();
        promise->set_value({});
    }).detach();
    return answer;
}

} // namespace

Result<std::shared_ptr<MdnsDaemon>> make_system_mdns_daemon()
{
    auto daemon = std::make_shared<AvahiMdnsDaemon>();
    if (Result<void> started = daemon->start(); !started) return fail(started.error());
    return daemon;
}

} // namespace velmora::platform
