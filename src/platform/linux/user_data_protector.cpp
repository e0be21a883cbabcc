#include "base/log.hpp"
#include "platform/data_protection.hpp"

#include <mutex>

namespace velmora::platform {
namespace {

class RetryingDataProtector final : public model::DataProtector {
public:
    RetryingDataProtector(
        DataProtectorSource source, const SecretServiceConfig& config, const MonotonicClock& clock)
        : m_source(std::move(source))
        , m_retry_interval(config.retry_interval)
        , m_clock(clock)
        , m_plain(make_plain_data_protector())
    {
        auto first = m_source();
        m_last_attempt = m_clock.now();
        if (first) {
            m_sealing = std::move(*first);
            return;
        }
        // Said once, here at start-up, rather than at every save.
        VELMORA_WARN(log_targets::model,
            "protection at rest is unavailable ({}): the device key and group secret are kept in plain form "
            "in a state file that only this user can read",
            first.error().chain_text());
    }

    bool protects_at_rest() const override { return current() != nullptr; }

    std::string_view name() const override
    {
        const auto sealing = current();
        return sealing ? sealing->name() : m_plain->name();
    }

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override
    {
        const auto sealing = current_or_retry();
        return sealing ? sealing->protect(plain) : m_plain->protect(plain);
    }

    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override
    {
        const auto sealing = current_or_retry();
        return sealing ? sealing->unprotect(blob) : m_plain->unprotect(blob);
    }

private:
    std::shared_ptr<model::DataProtector> current() const
    {
        std::lock_guard lock(m_mutex);
        return m_sealing;
    }

    std::shared_ptr<model::DataProtector> current_or_retry()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_sealing || m_attempting || m_clock.now() - m_last_attempt < m_retry_interval)
                return m_sealing;
            m_attempting = true;
        }
        auto attempt = m_source();
        std::lock_guard lock(m_mutex);
        m_attempting = false;
        m_last_attempt = m_clock.now();
        if (!attempt) {
            VELMORA_DEBUG(log_targets::model, "protection at rest is still unavailable: {}",
                attempt.error().chain_text());
            return nullptr;
        }
        VELMORA_INFO(
            log_targets::model, "protection at rest is available now: secrets are sealed from this save on");
        m_sealing = std::move(*attempt);
        return m_sealing;
    }

    DataProtectorSource m_source;
    std::chrono::milliseconds m_retry_interval;
    const MonotonicClock& m_clock;
    std::unique_ptr<model::DataProtector> m_plain;
    mutable std::mutex m_mutex;
    std::shared_ptr<model::DataProtector> m_sealing;
    bool m_attempting = false;
    MonotonicClock::time_point m_last_attempt {};
};

} // namespace

std::unique_ptr<model::DataProtector> make_retrying_data_protector(
    DataProtectorSource source, const SecretServiceConfig& config, const MonotonicClock& clock)
{
    return std::make_unique<RetryingDataProtector>(std::move(source), config, clock);
}

std::unique_ptr<model::DataProtector> make_user_data_protector(const SecretServiceConfig& config)
{
    return make_retrying_data_protector(
        [config] { return make_secret_service_data_protector(config); }, config);
}

} // namespace velmora::platform
