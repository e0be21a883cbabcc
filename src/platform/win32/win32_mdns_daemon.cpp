// DNS-SD through the system's own functions (DnsServiceRegister, DnsServiceBrowse,
// DnsServiceResolve). They are looked up in dnsapi.dll when the daemon is made, so the program
// still starts on a system without them: there the daemon is one that finds nothing and
// registers nothing, and the broadcast beacon alone finds the other computers.
//
// The system's DNS-SD service is always running, so a registration either reaches it at once
// or is refused; nothing is kept to be carried out later.

#include "base/log.hpp"
#include "platform/mdns_daemon.hpp"
#include "platform/mdns_event_queue.hpp"
#include "platform/mdns_unavailable_daemon.hpp"
#include "platform/win32/win32_text.hpp"

#include <cstring>
#include <map>
#include <mutex>
#include <windns.h>
#include <windows.h>

namespace velmora::platform {

namespace {

constexpr DWORD request_pending = 9506; // DNS_REQUEST_PENDING

struct Win32MdnsTimings {
    // How long shut-down waits for the system to confirm the withdrawals.
    std::chrono::milliseconds shutdown_wait { 2000 };
};
constexpr Win32MdnsTimings timings;

// The record list a browse reports holds wide names whatever UNICODE says.
using BrowseCallback = VOID(WINAPI*)(DWORD status, PVOID context, DNS_RECORDW* records);

struct DnsSdFunctions {
    decltype(&DnsServiceConstructInstance) construct_instance = nullptr;
    decltype(&DnsServiceFreeInstance) free_instance = nullptr;
    decltype(&DnsServiceRegister) register_service = nullptr;
    decltype(&DnsServiceDeRegister) deregister_service = nullptr;
    decltype(&DnsServiceBrowse) browse = nullptr;
    decltype(&DnsServiceBrowseCancel) browse_cancel = nullptr;
    decltype(&DnsServiceResolve) resolve = nullptr;
    decltype(&DnsFree) free_records = nullptr;
};

template <typename Function> bool look_up(HMODULE module, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

// Wine exports these names as stubs that end the process when called.
bool under_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Result<DnsSdFunctions> load_functions()
{
    if (under_wine())
        return fail(ErrorKind::Unavailable, "this system's DNS-SD functions are not implemented");
    // Kept loaded for the process: callbacks of cancelled requests may still arrive.
    HMODULE module = LoadLibraryW(L"dnsapi.dll");
    if (module == nullptr)
        return fail(
            win32::last_win32_error("dnsapi.dll could not be loaded").with_kind(ErrorKind::Unavailable));
    DnsSdFunctions functions;
    if (!look_up(module, "DnsServiceConstructInstance", functions.construct_instance)
        || !look_up(module, "DnsServiceFreeInstance", functions.free_instance)
        || !look_up(module, "DnsServiceRegister", functions.register_service)
        || !look_up(module, "DnsServiceDeRegister", functions.deregister_service)
        || !look_up(module, "DnsServiceBrowse", functions.browse)
        || !look_up(module, "DnsServiceBrowseCancel", functions.browse_cancel)
        || !look_up(module, "DnsServiceResolve", functions.resolve)
        || !look_up(module, "DnsFree", functions.free_records))
        return fail(ErrorKind::Unavailable, "this system has no DNS-SD functions");
    return functions;
}

Error dns_error(std::string_view what, DWORD status)
{
    return win32::win32_error(what, status);
}

// The system writes names without the root's final dot; the interface's names carry it.
std::string with_final_dot(std::string name)
{
    if (!name.empty() && name.back() != '.') name.push_back('.');
    return name;
}

std::wstring without_final_dot(std::string_view name)
{
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return win32::to_wide(name);
}

std::string utf8_of(const wchar_t* text)
{
    return text == nullptr ? std::string() : win32::to_utf8(text);
}

struct InstanceDeleter {
    decltype(&DnsServiceFreeInstance) free_instance;
    void operator()(DNS_SERVICE_INSTANCE* instance) const
    {
        if (instance != nullptr) free_instance(instance);
    }
};
using InstanceHandle = std::unique_ptr<DNS_SERVICE_INSTANCE, InstanceDeleter>;

class Win32MdnsDaemon;

// One registered instance; lives until the system answered its withdrawal.
using Functions = std::shared_ptr<const DnsSdFunctions>;

struct ServiceRequest {
    std::weak_ptr<Win32MdnsDaemon> daemon;
    Functions functions;
    std::string full_name;
    InstanceHandle instance;
    DNS_SERVICE_REGISTER_REQUEST request {};
    DNS_SERVICE_CANCEL cancel {};
    bool withdrawing = false;
    std::promise<Result<void>> withdrawn;
};

// One browse; lives until the system confirms its cancellation.
struct BrowseRequest {
    std::weak_ptr<Win32MdnsDaemon> daemon;
    Functions functions;
    std::wstring query;
    std::shared_ptr<MdnsEventQueue> queue = std::make_shared<MdnsEventQueue>();
    DNS_SERVICE_CANCEL cancel {};
};

// One resolve of a browsed instance; freed by its answer.
struct ResolveRequest {
    Functions functions;
    std::shared_ptr<MdnsEventQueue> queue;
    std::wstring name;
    DNS_SERVICE_CANCEL cancel {};
};

MdnsResolved resolved_of(const DNS_SERVICE_INSTANCE& instance)
{
    MdnsResolved resolved;
    resolved.full_name = with_final_dot(utf8_of(instance.pszInstanceName));
    resolved.host_name = with_final_dot(utf8_of(instance.pszHostName));
    if (instance.ip4Address != nullptr) {
        boost::asio::ip::address_v4::bytes_type bytes {};
        std::memcpy(bytes.data(), instance.ip4Address, bytes.size()); // network order in memory
        resolved.addresses.emplace_back(boost::asio::ip::address_v4(bytes));
    }
    if (instance.ip6Address != nullptr) {
        boost::asio::ip::address_v6::bytes_type bytes {};
        std::memcpy(bytes.data(), instance.ip6Address->IP6Byte, bytes.size());
        resolved.addresses.emplace_back(boost::asio::ip::address_v6(bytes));
    }
    resolved.port = instance.wPort;
    for (DWORD index = 0; index < instance.dwPropertyCount; ++index) {
        if (instance.keys == nullptr || instance.keys[index] == nullptr) continue;
        std::optional<std::string> value;
        if (instance.values != nullptr && instance.values[index] != nullptr)
            value = utf8_of(instance.values[index]);
        resolved.txt.emplace(utf8_of(instance.keys[index]), std::move(value));
    }
    return resolved;
}

class Win32MdnsDaemon final : public MdnsDaemon, public std::enable_shared_from_this<Win32MdnsDaemon> {
public:
    explicit Win32MdnsDaemon(DnsSdFunctions functions)
        : m_functions(std::make_shared<const DnsSdFunctions>(functions))
    {
    }

    // Withdraws what is left without waiting; the answers free the requests.
    ~Win32MdnsDaemon() override
    {
        for (const auto& [type, request] : m_browses) {
            request->queue->close();
            m_functions->browse_cancel(&request->cancel);
        }
        for (const auto& [name, request] : m_services)
            (void)withdraw(request);
    }

    Result<std::shared_ptr<MdnsEventReceiver>> browse(std::string_view type) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_shut_down) return fail(ErrorKind::Unavailable, "the mDNS daemon was shut down");
            if (auto found = m_browses.find(std::string(type)); found != m_browses.end())
                return std::shared_ptr<MdnsEventReceiver>(found->second->queue);
        }
        auto request = std::make_unique<BrowseRequest>();
        request->daemon = weak_from_this();
        request->functions = m_functions;
        request->query = without_final_dot(type);
        DNS_SERVICE_BROWSE_REQUEST browse {};
        browse.Version = DNS_QUERY_REQUEST_VERSION1;
        browse.QueryName = request->query.c_str();
        browse.pBrowseCallback = reinterpret_cast<PDNS_SERVICE_BROWSE_CALLBACK>(
            reinterpret_cast<void*>(static_cast<BrowseCallback>(&Win32MdnsDaemon::browse_answer)));
        browse.pQueryContext = request.get();
        const DWORD status = m_functions->browse(&browse, &request->cancel);
        if (status != request_pending) return fail(dns_error("the browse was refused", status));
        auto queue = request->queue;
        BrowseRequest* started = request.release();
        {
            std::lock_guard lock(m_mutex);
            if (!m_shut_down && m_browses.emplace(std::string(type), started).second)
                return std::shared_ptr<MdnsEventReceiver>(queue);
        }
        // Shut down, or another caller's browse of the type came first.
        queue->close();
        m_functions->browse_cancel(&started->cancel);
        return fail(ErrorKind::Unavailable, "the browse was started twice or the mDNS daemon was shut down");
    }

    Result<void> stop_browse(std::string_view type) override
    {
        BrowseRequest* request = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_browses.find(std::string(type));
            if (found == m_browses.end()) return {};
            request = found->second;
            m_browses.erase(found);
        }
        request->queue->close();
        // The request is freed by its cancellation's answer.
        const DWORD status = m_functions->browse_cancel(&request->cancel);
        if (status != ERROR_SUCCESS) return fail(dns_error("the browse could not be stopped", status));
        return {};
    }

    Result<void> register_service(const MdnsServiceDescription& description) override
    {
        VELMORA_TRY(check_service_description(description));
        const std::string full_name = description.full_name();
        // The same name registered again replaces the instance.
        (void)unregister(full_name);

        auto request = std::make_unique<ServiceRequest>();
        request->daemon = weak_from_this();
        request->functions = m_functions;
        request->full_name = full_name;
        std::optional<IP4_ADDRESS> ip4;
        std::optional<IP6_ADDRESS> ip6;
        // The system's instance holds one address of each family.
        for (const auto& address : description.addresses) {
            if (address.is_v4() && !ip4) {
                const auto bytes = address.to_v4().to_bytes();
                IP4_ADDRESS value = 0;
                std::memcpy(&value, bytes.data(), bytes.size());
                ip4 = value;
            } else if (address.is_v6() && !ip6) {
                const auto bytes = address.to_v6().to_bytes();
                IP6_ADDRESS value {};
                std::memcpy(value.IP6Byte, bytes.data(), bytes.size());
                ip6 = value;
            }
        }
        std::vector<std::wstring> keys;
        std::vector<std::wstring> values;
        for (const auto& [key, value] : description.txt) {
            keys.push_back(win32::to_wide(key));
            values.push_back(win32::to_wide(value));
        }
        std::vector<PCWSTR> key_pointers;
        std::vector<PCWSTR> value_pointers;
        for (std::size_t index = 0; index < keys.size(); ++index) {
            key_pointers.push_back(keys[index].c_str());
            value_pointers.push_back(values[index].c_str());
        }
        const std::wstring instance_name = without_final_dot(full_name);
        const std::wstring host_name = without_final_dot(description.host_name);
        request->instance
            = InstanceHandle(m_functions->construct_instance(instance_name.c_str(), host_name.c_str(),
                                 ip4 ? &*ip4 : nullptr, ip6 ? &*ip6 : nullptr, description.port, 0, 0,
                                 static_cast<DWORD>(keys.size()), key_pointers.data(), value_pointers.data()),
                InstanceDeleter { m_functions->free_instance });
        if (!request->instance) return fail("the service description was refused");
        request->request.Version = DNS_QUERY_REQUEST_VERSION1;
        request->request.pServiceInstance = request->instance.get();
        request->request.pRegisterCompletionCallback = &Win32MdnsDaemon::register_answer;
        request->request.pQueryContext = request.get();

        {
            std::lock_guard lock(m_mutex);
            if (m_shut_down) return fail(ErrorKind::Unavailable, "the mDNS daemon was shut down");
        }
        const DWORD status = m_functions->register_service(&request->request, &request->cancel);
        if (status != request_pending) return fail(dns_error("the registration was refused", status));
        ServiceRequest* registered = request.release();
        ServiceRequest* replaced = nullptr;
        bool shut_down = false;
        {
            std::lock_guard lock(m_mutex);
            shut_down = m_shut_down;
            if (!shut_down) replaced = std::exchange(m_services[full_name], registered);
        }
        // A registration of the same name that raced this one, or one made during shut-down.
        if (shut_down)
            (void)withdraw(registered);
        else if (replaced != nullptr)
            (void)withdraw(replaced);
        return {};
    }

    void on_established(EstablishedHandler handler) override
    {
        std::lock_guard lock(m_mutex);
        m_established = std::move(handler);
    }

    MdnsAnswer unregister(std::string_view full_name) override
    {
        ServiceRequest* request = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_services.find(std::string(full_name));
            if (found == m_services.end()) return mdns_answer({});
            request = found->second;
            m_services.erase(found);
        }
        return withdraw(request);
    }

    MdnsAnswer shutdown() override
    {
        std::map<std::string, ServiceRequest*> services;
        std::vector<std::string> types;
        {
            std::lock_guard lock(m_mutex);
            m_shut_down = true;
            services.swap(m_services);
            for (const auto& [type, request] : m_browses)
                types.push_back(type);
        }
        for (const auto& type : types)
            (void)stop_browse(type);
        std::vector<MdnsAnswer> answers;
        for (const auto& [name, request] : services)
            answers.push_back(withdraw(request));
        // The goodbyes go out together; a system that does not confirm them holds shut-down
        // up only this long.
        const auto deadline = std::chrono::steady_clock::now() + timings.shutdown_wait;
        Result<void> result;
        for (const auto& answer : answers) {
            if (answer.wait_until(deadline) != std::future_status::ready) {
                result = fail(ErrorKind::TimedOut, "the system did not confirm every withdrawal");
                break;
            }
            if (auto withdrawn = answer.get(); !withdrawn && result) result = std::move(withdrawn);
        }
        return mdns_answer(std::move(result));
    }

private:
    MdnsAnswer withdraw(ServiceRequest* request)
    {
        MdnsAnswer answer = request->withdrawn.get_future().share();
        request->withdrawing = true;
        // The registration's own callback answers the withdrawal and frees the request.
        const DWORD status = request->functions->deregister_service(&request->request, nullptr);
        if (status != request_pending && status != ERROR_SUCCESS) {
            request->withdrawn.set_value(fail(dns_error("the instance could not be withdrawn", status)));
            delete request;
        }
        return answer;
    }

    static VOID WINAPI register_answer(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance)
    {
        auto* request = static_cast<ServiceRequest*>(context);
        if (instance != nullptr) request->functions->free_instance(instance);
        if (request->withdrawing) {
            request->withdrawn.set_value(
                status == ERROR_SUCCESS ? Result<void> {} : fail(dns_error("the withdrawal failed", status)));
            delete request;
            return;
        }
        auto daemon = request->daemon.lock();
        if (status != ERROR_SUCCESS || !daemon) return;
        EstablishedHandler handler;
        {
            std::lock_guard lock(daemon->m_mutex);
            handler = daemon->m_established;
        }
        if (handler) handler(request->full_name);
    }

    static VOID WINAPI browse_answer(DWORD status, PVOID context, DNS_RECORDW* records)
    {
        auto* request = static_cast<BrowseRequest*>(context);
        const Functions functions = request->functions;
        if (status == ERROR_CANCELLED) {
            if (records != nullptr) functions->free_records(records, DnsFreeRecordList);
            delete request;
            return;
        }
        for (const DNS_RECORDW* record = records; record != nullptr; record = record->pNext) {
            if (record->wType != DNS_TYPE_PTR || record->Data.PTR.pNameHost == nullptr) continue;
            const std::wstring name = record->Data.PTR.pNameHost;
            // A record with no time left is the instance's goodbye.
            if (record->dwTtl == 0)
                request->queue->push(MdnsRemoved {
                    with_final_dot(win32::to_utf8(request->query)), with_final_dot(win32::to_utf8(name)) });
            else
                resolve(functions, request->queue, name);
        }
        if (records != nullptr) functions->free_records(records, DnsFreeRecordList);
    }

    static void resolve(
        const Functions& functions, const std::shared_ptr<MdnsEventQueue>& queue, const std::wstring& name)
    {
        auto request = std::make_unique<ResolveRequest>();
        request->functions = functions;
        request->queue = queue;
        request->name = name;
        DNS_SERVICE_RESOLVE_REQUEST resolve {};
        resolve.Version = DNS_QUERY_REQUEST_VERSION1;
        resolve.QueryName = request->name.data();
        resolve.pResolveCompletionCallback = &Win32MdnsDaemon::resolve_answer;
        resolve.pQueryContext = request.get();
        const DWORD status = functions->resolve(&resolve, &request->cancel);
        if (status == request_pending)
            (void)request.release();
        else
            queue->push(MdnsOtherEvent { "resolve refused: " + win32::win32_error(status).message() });
    }

    static VOID WINAPI resolve_answer(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance)
    {
        std::unique_ptr<ResolveRequest> request(static_cast<ResolveRequest*>(context));
        if (status == ERROR_SUCCESS && instance != nullptr)
            request->queue->push(resolved_of(*instance));
        else
            request->queue->push(
                MdnsOtherEvent { "resolve failed: " + win32::win32_error(status).message() });
        if (instance != nullptr) request->functions->free_instance(instance);
    }

    const Functions m_functions;
    std::mutex m_mutex;
    bool m_shut_down = false;
    std::map<std::string, ServiceRequest*> m_services;
    std::map<std::string, BrowseRequest*> m_browses;
    EstablishedHandler m_established;
};

} // namespace

Result<std::shared_ptr<MdnsDaemon>> make_system_mdns_daemon()
{
    auto functions = load_functions();
    if (!functions) {
        VELMORA_WARN(log_targets::discovery,
            "local discovery finds computers by the broadcast beacon only: {}", functions.error());
        return make_unavailable_mdns_daemon(std::move(functions.error()));
    }
    return std::shared_ptr<MdnsDaemon>(std::make_shared<Win32MdnsDaemon>(*functions));
}

} // namespace velmora::platform
