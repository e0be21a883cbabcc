#include "platform/sim/fake_data_protector.hpp"

#include <algorithm>
#include <array>

namespace velmora::platform::sim {
namespace {

constexpr std::array<std::uint8_t, 16> marker { 'f', 'a', 'k', 'e', '-', 'p', 'r', 'o', 't', 'e', 'c', 't',
    'e', 'd', '-', '1' };
constexpr std::uint8_t mask = 0x5a;

} // namespace

Result<std::vector<std::uint8_t>> FakeDataProtector::protect(std::span<const std::uint8_t> plain)
{
    ++m_protect_calls;
    if (m_protect_failure) return fail(*m_protect_failure);
    std::vector<std::uint8_t> blob(marker.begin(), marker.end());
    for (std::uint8_t byte : plain)
        blob.push_back(byte ^ mask);
    return blob;
}

Result<std::vector<std::uint8_t>> FakeDataProtector::unprotect(std::span<const std::uint8_t> blob)
{
    ++m_unprotect_calls;
    if (m_unprotect_failure) return fail(*m_unprotect_failure);
    if (blob.size() < marker.size() || !std::equal(marker.begin(), marker.end(), blob.begin())) {
        return fail("protected value has an unknown form");
    }
    std::vector<std::uint8_t> plain;
    for (std::uint8_t byte : blob.subspan(marker.size()))
        plain.push_back(byte ^ mask);
    return plain;
}

} // namespace velmora::platform::sim
