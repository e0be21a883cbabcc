#include "app/system_backends.hpp"

#include "platform/data_protection.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_operations.hpp"
#include "platform/host_name.hpp"
#include "platform/mdns_daemon.hpp"

namespace velmora::app {

Backends system_backends(std::string name, const BackendOptions& options)
{
    Backends backends;
    backends.name = std::move(name);
    backends.files = platform::make_system_file_operations();
    backends.protector = options.secrets == SecretStore::Plain ? platform::make_plain_data_protector()
                                                               : platform::make_user_data_protector();
    backends.locker = platform::make_system_file_locker();
    backends.host_name = std::make_unique<platform::SystemHostName>();
    // The simulated desktop too: discovery runs against the system's daemon (in a test's
    // namespace, its own avahi-daemon).
    backends.make_daemon = platform::make_system_mdns_daemon;
    return backends;
}

} // namespace velmora::app
