#include "discovery/device_identity_check.hpp"

#include "model/device_key.hpp"

namespace velmora::discovery {

namespace {

// Any clamped scalar is a multiple of 8, so X25519 with a low-order point gives the all-zero
// result, which x25519_shared_secret refuses. The scalar itself does not matter.
const model::X25519PrivateKey& probe_scalar()
{
    static const model::X25519PrivateKey scalar = [] {
        std::array<std::uint8_t, model::x25519_key_size> bytes {};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i + 1);
        return model::X25519PrivateKey(bytes);
    }();
    return scalar;
}

} // namespace

Result<void> check_device_identity(const model::DeviceIdentity& identity)
{
    Result<model::X25519PublicKey> key = model::public_key_from_text(identity.publicKey);
    if (!key) return fail(Error::wrap("invalid device public key", key.error()));
    if (!model::x25519_shared_secret(probe_scalar(), *key))
        return fail("device public key is a low-order point");
    if (model::device_id_from_public_key(*key) != identity.id)
        return fail("device id does not match its public key");
    return {};
}

} // namespace velmora::discovery
