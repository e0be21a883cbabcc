#include "core/device_identity_check.hpp"

#include "model/device_key.hpp"

namespace velmora::core {

Error device_key_length_error()
{
    return Error::from_text("device public key must be 32 bytes");
}

Result<void> validate_device_identity(std::string_view id, std::string_view public_key)
{
    auto key = model::public_key_from_text(public_key);
    if (!key) return fail(device_key_length_error());
    // X25519 with any scalar maps a low-order point to zero, which the shared-secret call refuses.
    model::X25519PrivateKey probe;
    probe.mutable_bytes()[0] = 0x48;
    if (!model::x25519_shared_secret(probe, *key)) return fail("device public key is a low-order point");
    if (model::device_id_from_public_key(*key) != id) return fail("device id does not match its public key");
    return {};
}

} // namespace velmora::core
