#include "model/device_key.hpp"

#include "base/base64.hpp"
#include "base/hex.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <type_traits>
#include <vector>

namespace velmora::model {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

// OpenSSL's own reason for the failure, which never contains key bytes.
Error openssl_error(std::string_view context)
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return Error::from_text(context);
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    return Error::wrap(context, Error(reason));
}

Result<Pkey> private_pkey(const X25519PrivateKey& private_key)
{
    Pkey key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.bytes().data(), x25519_key_size));
    if (!key) return fail(openssl_error("X25519 private key rejected"));
    return key;
}

// Copies the decoded bytes out and wipes the temporary buffer.
template <typename Key> Result<Key> key_from_text(std::string_view text, std::string_view what)
{
    Result<std::vector<std::uint8_t>> decoded = base64url_decode(text);
    if (!decoded) return fail(Error::wrap(std::string(what) + " is not valid base64url", decoded.error()));
    std::size_t size = decoded->size();
    if (size != x25519_key_size) {
        wipe_secret(decoded->data(), size);
        return fail_format("{} must be 32 bytes, not {}", what, size);
    }
    Key key;
    if constexpr (std::is_same_v<Key, X25519PrivateKey>)
        std::copy(decoded->begin(), decoded->end(), key.mutable_bytes().begin());
    else
        std::copy(decoded->begin(), decoded->end(), key.begin());
    wipe_secret(decoded->data(), size);
    return key;
}

} // namespace

Result<X25519PublicKey> x25519_public_key(const X25519PrivateKey& private_key)
{
    Result<Pkey> key = private_pkey(private_key);
    if (!key) return fail(key.error());
    X25519PublicKey public_key {};
    std::size_t length = public_key.size();
    if (EVP_PKEY_get_raw_public_key(key->get(), public_key.data(), &length) != 1
        || length != public_key.size())
        return fail(openssl_error("X25519 public key derivation failed"));
    return public_key;
}

Result<DeviceKeyPair> generate_device_keypair(RandomSource& random)
{
    DeviceKeyPair pair;
    random.fill(pair.private_key.mutable_bytes());
    Result<X25519PublicKey> public_key = x25519_public_key(pair.private_key);
    if (!public_key) return fail(public_key.error());
    pair.public_key = *public_key;
    return pair;
}

Result<X25519SharedSecret> x25519_shared_secret(
    const X25519PrivateKey& private_key, std::span<const std::uint8_t, x25519_key_size> peer_public_key)
{
    Result<Pkey> key = private_pkey(private_key);
    if (!key) return fail(key.error());
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public_key.data(), x25519_key_size));
    if (!peer) return fail(openssl_error("X25519 public key rejected"));
    PkeyContext context(EVP_PKEY_CTX_new(key->get(), nullptr));
    if (!context || EVP_PKEY_derive_init(context.get()) != 1
        || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
        return fail(openssl_error("X25519 key agreement failed").with_kind(ErrorKind::InvalidInput));
    X25519SharedSecret secret;
    std::size_t length = x25519_key_size;
    if (EVP_PKEY_derive(context.get(), secret.mutable_bytes().data(), &length) != 1
        || length != x25519_key_size)
        return fail(openssl_error("X25519 key agreement failed").with_kind(ErrorKind::InvalidInput));
    return secret;
}

DeviceIdChars device_id_chars_from_public_key(std::span<const std::uint8_t> public_key)
{
    // Trust checks derive the same member's id again and again (several times per real-time
    // event): this thread's last derivation is kept, which spares the hash and OpenSSL's
    // allocations. Key and id are both public.
    struct LastDerived {
        std::array<std::uint8_t, x25519_key_size> key {};
        DeviceIdChars id {};
        bool valid = false;
    };
    thread_local LastDerived last;
    const bool cacheable = public_key.size() == last.key.size();
    if (cacheable && last.valid && std::equal(public_key.begin(), public_key.end(), last.key.begin()))
        return last.id;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    // SHA-256 over memory fails only when OpenSSL cannot allocate its context.
    if (EVP_Digest(public_key.data(), public_key.size(), digest, &digest_length, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    constexpr std::string_view digits = "0123456789abcdef";
    DeviceIdChars id;
    for (std::size_t i = 0; i < device_id_digest_bytes; ++i) {
        id[2 * i] = digits[digest[i] >> 4];
        id[2 * i + 1] = digits[digest[i] & 0x0f];
    }
    if (cacheable) {
        std::copy(public_key.begin(), public_key.end(), last.key.begin());
        last.id = id;
        last.valid = true;
    }
    return id;
}

std::string device_id_from_public_key(std::span<const std::uint8_t> public_key)
{
    const DeviceIdChars id = device_id_chars_from_public_key(public_key);
    return std::string(id.begin(), id.end());
}

std::string public_key_text(std::span<const std::uint8_t, x25519_key_size> public_key)
{
    return base64url_encode(public_key);
}

SecretText private_key_text(const X25519PrivateKey& private_key)
{
    return SecretText(base64url_encode(private_key.bytes()));
}

Result<X25519PublicKey> public_key_from_text(std::string_view text)
{
    return key_from_text<X25519PublicKey>(text, "public key");
}

Result<X25519PrivateKey> private_key_from_text(std::string_view text)
{
    return key_from_text<X25519PrivateKey>(text, "private key");
}

} // namespace velmora::model
