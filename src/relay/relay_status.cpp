#include "relay/relay_status.hpp"

namespace velmora::relay {

std::string_view relay_status_name(RelayStatus status)
{
    switch (status) {
    case RelayStatus::Disabled:
        return "disabled";
    case RelayStatus::Connecting:
        return "connecting";
    case RelayStatus::Connected:
        return "connected";
    case RelayStatus::Error:
        return "error";
    }
    return "disabled";
}

RelayStatusValue status_after_end(const RelayBackoff& backoff, const RelayEndReason& reason)
{
    if (!backoff.show_as_error) return RelayStatusValue { RelayStatus::Connecting, std::nullopt };
    std::string text = backoff.message ? std::string(*backoff.message) : reason.text;
    return RelayStatusValue { RelayStatus::Error, std::move(text) };
}

RelayStatusValue status_for_setup_error(const Error& error)
{
    return RelayStatusValue { RelayStatus::Error, error.chain_text() };
}

bool RelayStatusCell::set(RelayStatusValue value)
{
    std::lock_guard lock(m_mutex);
    if (m_value == value) return false;
    m_value = std::move(value);
    return true;
}

RelayStatusValue RelayStatusCell::get() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

} // namespace velmora::relay
