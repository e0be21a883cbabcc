#pragma once
// The computer's host name, as the system reports it (gethostname on Linux).

#include "model/device_name.hpp"

#include <optional>
#include <string>

namespace velmora::platform {

// nullopt when the system cannot tell.
std::optional<std::string> host_name();

// The host name as the default device name's source.
class SystemHostName final : public model::HostNameSource {
public:
    std::optional<std::string> physical_dns_host_name() const override { return host_name(); }
};

} // namespace velmora::platform
