#pragma once
// A protector for tests: reversible, recognisable blobs 16 bytes longer than their input (48 for
// a secret), with scripted failures and call counts.

#include "model/state/data_protector.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace velmora::platform::sim {

class FakeDataProtector final : public model::DataProtector {
public:
    bool protects_at_rest() const override { return true; }
    std::string_view name() const override { return "fake"; }

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override;
    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override;

    void fail_protect(std::optional<std::string> text) { m_protect_failure = std::move(text); }
    void fail_unprotect(std::optional<std::string> text) { m_unprotect_failure = std::move(text); }
    std::size_t protect_calls() const { return m_protect_calls; }
    std::size_t unprotect_calls() const { return m_unprotect_calls; }

private:
    std::optional<std::string> m_protect_failure;
    std::optional<std::string> m_unprotect_failure;
    std::size_t m_protect_calls = 0;
    std::size_t m_unprotect_calls = 0;
};

} // namespace velmora::platform::sim
