#include "platform/data_protection.hpp"

namespace velmora::platform {
namespace {

class PlainDataProtector final : public model::DataProtector {
public:
    bool protects_at_rest() const override { return false; }
    std::string_view name() const override { return "plain"; }

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override
    {
        return std::vector<std::uint8_t>(plain.begin(), plain.end());
    }

    // Only protected blobs reach unprotect; without a protection service none can be opened.
    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t>) override
    {
        return fail("protected value cannot be opened: no per-user data protection is available");
    }
};

} // namespace

std::unique_ptr<model::DataProtector> make_plain_data_protector()
{
    return std::make_unique<PlainDataProtector>();
}

} // namespace velmora::platform
