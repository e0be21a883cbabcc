#include "model/device_name.hpp"

#include "base/utf8.hpp"

namespace velmora::model {

std::string default_device_name(const Environment& environment, const HostNameSource& host_name)
{
    if (std::optional<std::string> value = environment.get(device_name_variable);
        value && is_valid_utf8(*value)) {
        std::string_view trimmed = trim_white_space(*value);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    if (std::optional<std::string> name = host_name.physical_dns_host_name();
        name && is_valid_utf8(*name) && !trim_white_space(*name).empty())
        return *name;
    return std::string(fallback_device_name);
}

} // namespace velmora::model
