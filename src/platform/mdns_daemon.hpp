#pragma once
// The platform's mDNS (DNS-SD) daemon: Avahi through libavahi-client on Linux, the system's
// DNS-SD functions on Windows, an in-memory one for tests.
//
// Names follow DNS-SD: a service type is "_app._tcp.local.", a full name is the instance name,
// ".", and the type. The daemon owns sockets, probing, conflicts and announcement timing.
//
// A daemon handle may exist before the system's daemon runs: registrations and browses are
// kept as wishes and carried out once the daemon appears, and again after it restarts.

#include "base/error.hpp"

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::platform {

// DNS limits: one label (an instance name, a host label) holds at most 63 bytes, one TXT entry
// ("key=value") at most 255.
inline constexpr std::size_t dns_label_max_bytes = 63;
inline constexpr std::size_t txt_entry_max_bytes = 255;

// What is registered. TXT entries are handed over as a map; their order on the wire is the
// daemon's.
struct MdnsServiceDescription {
    std::string type; // "_velmora._tcp.local."
    std::string instance_name;
    std::string host_name; // "label.local."
    std::vector<boost::asio::ip::address> addresses;
    std::uint16_t port = 0;
    std::map<std::string, std::string> txt;

    std::string full_name() const { return instance_name + "." + type; }
};

// The name limits and forms every backend needs; the error names what is wrong.
[[nodiscard]] Result<void> check_service_description(const MdnsServiceDescription& description);

// A TXT entry as read: a key without "=" has no value.
using MdnsTxt = std::map<std::string, std::optional<std::string>>;

struct MdnsResolved {
    std::string full_name;
    std::string host_name;
    std::vector<boost::asio::ip::address> addresses;
    std::uint16_t port = 0;
    MdnsTxt txt;
};

struct MdnsRemoved {
    std::string type;
    std::string full_name;
};

// Browse events the daemon reports that nobody here uses (search started, cache exhausted...).
struct MdnsOtherEvent {
    std::string what;
};

using MdnsEvent = std::variant<MdnsResolved, MdnsRemoved, MdnsOtherEvent>;

// The receiving end of one browse. Thread-safe.
class MdnsEventReceiver {
public:
    struct Timeout { };
    struct Closed { };
    using Next = std::variant<MdnsEvent, Timeout, Closed>;

    virtual ~MdnsEventReceiver() = default;
    // The next event, waiting up to `timeout`. Closed once the browse stopped or the daemon shut
    // down and every queued event was taken.
    virtual Next next(std::chrono::steady_clock::duration timeout) = 0;
};

// An answer that can be waited for or dropped.
using MdnsAnswer = std::shared_future<Result<void>>;

// A ready answer.
MdnsAnswer mdns_answer(Result<void> result);

class MdnsDaemon {
public:
    virtual ~MdnsDaemon() = default;

    // Starts browsing `type`. Resolved and removed events of its instances go to the receiver.
    [[nodiscard]] virtual Result<std::shared_ptr<MdnsEventReceiver>> browse(std::string_view type) = 0;
    // Stops browsing `type`; its receiver closes. Stopping a type not browsed does nothing, so
    // a renewal whose new browse failed can start over.
    [[nodiscard]] virtual Result<void> stop_browse(std::string_view type) = 0;
    // Registers an instance (replacing one of the same full name). Fails when the description is
    // refused or the system's daemon is not there or refuses it; the instance stays wanted and
    // is registered once the daemon is there.
    [[nodiscard]] virtual Result<void> register_service(const MdnsServiceDescription& description) = 0;
    // `handler` hears the full name of each instance the system's daemon has established,
    // also one registered late (the daemon came back). It runs on the daemon's own thread,
    // maybe under its locks: it must only hand the news on.
    using EstablishedHandler = std::function<void(const std::string& full_name)>;
    virtual void on_established(EstablishedHandler handler) { (void)handler; }
    // Withdraws an instance by its full name; the daemon sends goodbyes.
    virtual MdnsAnswer unregister(std::string_view full_name) = 0;
    // Withdraws everything and stops; later calls fail.
    virtual MdnsAnswer shutdown() = 0;
};

// The system's daemon. Fails only when no client can be made at all (no system bus); a daemon
// that is not running yet is waited for.
[[nodiscard]] Result<std::shared_ptr<MdnsDaemon>> make_system_mdns_daemon();

} // namespace velmora::platform
