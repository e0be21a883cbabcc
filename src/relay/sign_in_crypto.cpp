#include "relay/sign_in_crypto.hpp"

#include "base/base64.hpp"
#include "relay/sign_in_messages.hpp"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/sha.h>

namespace velmora::relay {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

Result<KeyPtr> signing_key(const GroupSeed& seed)
{
    KeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.bytes().data(), seed.size()));
    if (!key) return fail("could not load the Ed25519 key");
    return key;
}

Bytes label_bytes(std::string_view label)
{
    return { reinterpret_cast<const std::uint8_t*>(label.data()), label.size() };
}

} // namespace

std::string RelayGroupCredentials::group_id_text() const
{
    return base64url_encode(group_id);
}

Result<std::vector<std::uint8_t>> hkdf_sha256(
    Bytes salt, Bytes input_key_material, Bytes info, std::size_t length)
{
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return fail("HKDF is not available");
    std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context) return fail("HKDF is not available");
    char digest[] = "SHA256";
    // OpenSSL takes non-const pointers but only reads them. An empty salt or info is left out:
    // HKDF reads a missing salt as zeros, which HMAC treats as the empty key.
    std::vector<OSSL_PARAM> params;
    params.push_back(OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0));
    params.push_back(OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(input_key_material.data()), input_key_material.size()));
    if (!salt.empty()) {
        params.push_back(OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()));
    }
    if (!info.empty()) {
        params.push_back(OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size()));
    }
    params.push_back(OSSL_PARAM_construct_end());
    std::vector<std::uint8_t> out(length);
    if (EVP_KDF_derive(context.get(), out.data(), out.size(), params.data()) != 1) return fail("HKDF failed");
    return out;
}

Result<VerifyingKey> ed25519_public_key(const GroupSeed& seed)
{
    auto key = signing_key(seed);
    if (!key) return std::unexpected(key.error());
    VerifyingKey out {};
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key->get(), out.data(), &length) != 1 || length != out.size()) {
        return fail("could not compute the Ed25519 public key");
    }
    return out;
}

Result<std::array<std::uint8_t, 64>> ed25519_sign(const GroupSeed& seed, Bytes message)
{
    auto key = signing_key(seed);
    if (!key) return std::unexpected(key.error());
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    std::array<std::uint8_t, 64> signature {};
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key->get()) != 1
        || EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1
        || length != signature.size()) {
        return fail("Ed25519 signing failed");
    }
    return signature;
}

bool ed25519_verify(const VerifyingKey& public_key, Bytes message, Bytes signature)
{
    KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size())
        == 1;
}

RelayGroupId relay_group_id(const VerifyingKey& verifying_key)
{
    std::vector<std::uint8_t> input(label_bytes(group_id_label).begin(), label_bytes(group_id_label).end());
    input.push_back(0);
    input.insert(input.end(), verifying_key.begin(), verifying_key.end());
    RelayGroupId id {};
    SHA256(input.data(), input.size(), id.data());
    return id;
}

Result<RelayGroupCredentials> derive_relay_credentials(Bytes group_secret)
{
    if (group_secret.size() != 32) return fail("the group secret has the wrong length");
    auto seed = hkdf_sha256(label_bytes(group_key_label), group_secret, label_bytes(seed_label), 32);
    if (!seed || seed->size() != 32) return fail("could not derive the relay group key");
    RelayGroupCredentials credentials;
    credentials.signing_seed = GroupSeed(std::span<const std::uint8_t, 32>(seed->data(), 32));
    model::wipe_secret(seed->data(), seed->size());
    auto verifying = ed25519_public_key(credentials.signing_seed);
    if (!verifying) return fail(Error::wrap("could not derive the relay group key", verifying.error()));
    credentials.verifying_key = *verifying;
    credentials.group_id = relay_group_id(credentials.verifying_key);
    return credentials;
}

Result<secure::NoiseHandshake> start_relay_noise(std::string_view auth_context,
    const secure::PrivateKey& device_static_private, const secure::PublicKey& relay_static_public)
{
    auto prologue = relay_auth_context(auth_context);
    if (!prologue) return std::unexpected(prologue.error());
    secure::HandshakeOptions options;
    options.prologue = std::move(*prologue);
    return secure::NoiseHandshake::make_initiator(device_static_private, relay_static_public, options);
}

std::vector<std::uint8_t> membership_message(
    const HandshakeHash& handshake_hash, Bytes device_static_public, const VerifyingKey& verifying_key)
{
    auto label = label_bytes(membership_label);
    std::vector<std::uint8_t> message(label.begin(), label.end());
    message.push_back(0);
    message.insert(message.end(), handshake_hash.begin(), handshake_hash.end());
    message.insert(message.end(), device_static_public.begin(), device_static_public.end());
    message.insert(message.end(), verifying_key.begin(), verifying_key.end());
    return message;
}

MembershipProof sign_group_membership(
    const RelayGroupCredentials& credentials, const HandshakeHash& handshake_hash, Bytes device_static_public)
{
    auto message = membership_message(handshake_hash, device_static_public, credentials.verifying_key);
    // The seed loaded once already when the credentials were made, so signing cannot fail here.
    auto signature
        = ed25519_sign(credentials.signing_seed, message).value_or(std::array<std::uint8_t, 64> {});
    MembershipProof proof {};
    auto out = proof.begin();
    out = std::copy(proof_magic.begin(), proof_magic.end(), out);
    *out++ = proof_version;
    out = std::copy(credentials.verifying_key.begin(), credentials.verifying_key.end(), out);
    std::copy(signature.begin(), signature.end(), out);
    return proof;
}

Result<FinishedRelayNoise> finish_relay_noise(
    secure::NoiseHandshake handshake, const RelayGroupCredentials& credentials, Bytes device_static_public)
{
    HandshakeHash hash = handshake.handshake_hash();
    auto transport = std::move(handshake).into_transport();
    if (!transport) return std::unexpected(transport.error());
    auto proof = sign_group_membership(credentials, hash, device_static_public);
    std::vector<std::uint8_t> sealed;
    auto encrypted = transport->encrypt(proof, sealed);
    if (!encrypted) return std::unexpected(encrypted.error());
    if (sealed.size() != encrypted_proof_size)
        return fail("the encrypted membership proof has the wrong size");
    FinishedRelayNoise finished { std::move(*transport), {} };
    std::copy(sealed.begin(), sealed.end(), finished.encrypted_proof.begin());
    return finished;
}

} // namespace velmora::relay
