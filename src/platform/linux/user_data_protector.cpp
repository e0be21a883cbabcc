#include "base/log.hpp"
#include "platform/data_protection.hpp"

namespace velmora::platform {

std::unique_ptr<model::DataProtector> make_user_data_protector(const SecretServiceConfig& config)
{
    auto protector = make_secret_service_data_protector(config);
    if (protector) return std::move(*protector);
    // Said once, here at start-up, rather than at every save.
    VELMORA_WARN(log_targets::model,
        "protection at rest is unavailable ({}): the device key and group secret are kept in plain form "
        "in a state file that only this user can read",
        protector.error().chain_text());
    return make_plain_data_protector();
}

} // namespace velmora::platform
