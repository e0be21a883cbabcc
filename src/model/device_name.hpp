#pragma once
// The name a computer shows before its user gives it one.

#include "base/environment.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::model {

inline constexpr std::string_view device_name_variable = "VELMORA_DEVICE_NAME";
inline constexpr std::string_view fallback_device_name = "This computer";

// The computer's physical DNS host name, as the operating system gives it; the platform layer
// provides the real one.
class HostNameSource {
public:
    virtual ~HostNameSource() = default;
    // nullopt when the system cannot tell.
    virtual std::optional<std::string> physical_dns_host_name() const = 0;
};

// A fixed answer, for tests and the simulated platform.
class FixedHostName final : public HostNameSource {
public:
    explicit FixedHostName(std::optional<std::string> name)
        : m_name(std::move(name))
    {
    }
    std::optional<std::string> physical_dns_host_name() const override { return m_name; }

private:
    std::optional<std::string> m_name;
};

// VELMORA_DEVICE_NAME trimmed of Unicode white space when it is valid UTF-8 and not blank; else
// the host name untouched when it is valid UTF-8 and not blank; else "This computer". No length
// limit. Does not fail.
std::string default_device_name(const Environment& environment, const HostNameSource& host_name);

} // namespace velmora::model
