#include "protocol/secure/noise_crypto.hpp"

#include "base/thread_reuse.hpp"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace velmora::secure {
namespace {

constexpr std::size_t aead_nonce_length = 12;
constexpr std::size_t blake2s_block_length = 64;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
using DigestContextHandle = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;
using CipherContextHandle = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using MacContextHandle = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

// Fetching an algorithm is expensive in OpenSSL 3; fetch each once for the process.
const EVP_MD* blake2s_digest()
{
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
    return digest;
}

const EVP_CIPHER* chacha20_poly1305()
{
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    return cipher;
}

// An HMAC context with its digest already chosen; every call duplicates it and sets the key,
// which skips the digest lookup that setting the parameter would cost each time.
const EVP_MAC_CTX* hmac_blake2s_prototype()
{
    static EVP_MAC_CTX* const prototype = []() -> EVP_MAC_CTX* {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (mac == nullptr) return nullptr;
        EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
        EVP_MAC_free(mac);
        if (context == nullptr) return nullptr;
        char digest_name[] = "BLAKE2S-256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
            OSSL_PARAM_construct_end(),
        };
        if (EVP_MAC_CTX_set_params(context, params) != 1) {
            EVP_MAC_CTX_free(context);
            return nullptr;
        }
        return context;
    }();
    return prototype;
}

// The digest context is reused per thread: none of these functions suspends, so it is never
// shared between two calls at once, and it only ever hashes public data. MAC contexts hold
// keys, so each call makes its own and frees it, which wipes it.
struct ThreadDigestContext {
    DigestContextHandle context { EVP_MD_CTX_new() };
};

EVP_MD_CTX* thread_digest_context()
{
    return ThreadReused<ThreadDigestContext>::for_this_thread().context.get();
}

std::array<std::uint8_t, aead_nonce_length> noise_nonce(std::uint64_t counter)
{
    std::array<std::uint8_t, aead_nonce_length> nonce {};
    for (std::size_t i = 0; i < 8; ++i)
        nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    return nonce;
}

Error openssl_failure(std::string_view what)
{
    ERR_clear_error();
    return Error::from_text(what);
}

enum class AeadDirection : bool { Seal, Open };

// The AEAD context of this thread for one direction, keyed for one message. It is set up with
// the cipher once and re-keyed per message, which allocates nothing (a fresh context per
// message allocated several times on every seal and open); its end re-keys it with zeros, so
// no message key stays behind.
class KeyedAeadContext {
public:
    KeyedAeadContext(AeadDirection direction, const CipherKey& key, std::uint64_t nonce)
        : m_direction(direction)
    {
        Slot& slot = slot_for(direction);
        if (!slot.context) return;
        const EVP_CIPHER* cipher = slot.has_cipher ? nullptr : chacha20_poly1305();
        if (!slot.has_cipher && cipher == nullptr) return;
        const auto iv = noise_nonce(nonce);
        if (!initialise(slot, cipher, key.bytes().data(), iv.data())) return;
        slot.has_cipher = true;
        m_context = slot.context.get();
    }
    ~KeyedAeadContext()
    {
        if (m_context == nullptr) return;
        static constexpr std::array<std::uint8_t, cipher_key_length> zeros {};
        Slot& slot = slot_for(m_direction);
        if (!initialise(slot, nullptr, zeros.data(), nullptr)) slot.has_cipher = false;
    }
    KeyedAeadContext(const KeyedAeadContext&) = delete;
    KeyedAeadContext& operator=(const KeyedAeadContext&) = delete;

    // Null when OpenSSL could not provide the cipher.
    EVP_CIPHER_CTX* get() const { return m_context; }

private:
    struct Slot {
        CipherContextHandle context { EVP_CIPHER_CTX_new() };
        bool has_cipher = false;
    };
    struct Sealing;
    struct Opening;
    static Slot& slot_for(AeadDirection direction)
    {
        return direction == AeadDirection::Seal ? ThreadReused<Slot, Sealing>::for_this_thread()
                                                : ThreadReused<Slot, Opening>::for_this_thread();
    }
    bool initialise(
        Slot& slot, const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* iv) const
    {
        const int done = m_direction == AeadDirection::Seal
            ? EVP_EncryptInit_ex2(slot.context.get(), cipher, key, iv, nullptr)
            : EVP_DecryptInit_ex2(slot.context.get(), cipher, key, iv, nullptr);
        if (done == 1) return true;
        ERR_clear_error();
        slot.has_cipher = false;
        return false;
    }

    AeadDirection m_direction;
    EVP_CIPHER_CTX* m_context = nullptr;
};

} // namespace

Result<KeyPair> key_pair_from_private(const PrivateKey& private_key)
{
    auto public_key = model::x25519_public_key(private_key);
    if (!public_key) return fail(std::move(public_key.error()));
    return KeyPair { private_key, *public_key };
}

Result<PublicKey> public_key_from_bytes(ByteView bytes)
{
    if (bytes.size() != dh_length) {
        return fail_format(
            ErrorKind::InvalidInput, "X25519 public key must be {} bytes, not {}", dh_length, bytes.size());
    }
    PublicKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

Result<HashValue> blake2s_hash(ByteView first, ByteView second)
{
    EVP_MD_CTX* context = thread_digest_context();
    const EVP_MD* digest = blake2s_digest();
    HashValue out;
    unsigned int length = 0;
    if (context == nullptr || digest == nullptr || EVP_DigestInit_ex2(context, digest, nullptr) != 1
        || EVP_DigestUpdate(context, first.data(), first.size()) != 1
        || EVP_DigestUpdate(context, second.data(), second.size()) != 1
        || EVP_DigestFinal_ex(context, out.data(), &length) != 1 || length != hash_length) {
        return fail(openssl_failure("BLAKE2s hashing failed"));
    }
    return out;
}

Result<void> hmac_blake2s(
    ByteView key, ByteView first, ByteView second, std::span<std::uint8_t, hash_length> out)
{
    static_assert(hash_length <= blake2s_block_length);
    const EVP_MAC_CTX* prototype = hmac_blake2s_prototype();
    if (prototype == nullptr) return fail(openssl_failure("HMAC-BLAKE2s is unavailable"));
    MacContextHandle context(EVP_MAC_CTX_dup(prototype));
    std::size_t length = 0;
    if (!context || EVP_MAC_init(context.get(), key.data(), key.size(), nullptr) != 1
        || EVP_MAC_update(context.get(), first.data(), first.size()) != 1
        || EVP_MAC_update(context.get(), second.data(), second.size()) != 1
        || EVP_MAC_final(context.get(), out.data(), &length, out.size()) != 1 || length != hash_length) {
        return fail(openssl_failure("HMAC-BLAKE2s failed"));
    }
    return {};
}

Result<void> noise_hkdf(const ChainingKey& chaining_key, ByteView input_key_material,
    SecretBytes<hash_length>& first, SecretBytes<hash_length>& second)
{
    SecretBytes<hash_length> temporary_key;
    const std::uint8_t one = 0x01;
    const std::uint8_t two = 0x02;
    if (auto done = hmac_blake2s(chaining_key.bytes(), input_key_material, {}, temporary_key.mutable_bytes());
        !done) {
        return done;
    }
    if (auto done = hmac_blake2s(temporary_key.bytes(), ByteView(&one, 1), {}, first.mutable_bytes());
        !done) {
        return done;
    }
    return hmac_blake2s(temporary_key.bytes(), first.bytes(), ByteView(&two, 1), second.mutable_bytes());
}

Result<void> aead_seal(const CipherKey& key, std::uint64_t nonce, ByteView associated_data,
    ByteView plaintext, std::span<std::uint8_t> out)
{
    return aead_seal_parts(key, nonce, associated_data, plaintext, {}, out);
}

Result<void> aead_open(const CipherKey& key, std::uint64_t nonce, ByteView associated_data,
    ByteView ciphertext, std::span<std::uint8_t> out)
{
    return aead_open_parts(key, nonce, associated_data, ciphertext, out, {});
}

namespace {

// Seals with a context whose key and nonce are set.
Result<void> seal_on(EVP_CIPHER_CTX* context, ByteView associated_data, ByteView first, ByteView second,
    std::span<std::uint8_t> out)
{
    const std::size_t plaintext_length = first.size() + second.size();
    int length = 0;
    if (!associated_data.empty()
        && EVP_EncryptUpdate(
               context, nullptr, &length, associated_data.data(), static_cast<int>(associated_data.size()))
            != 1) {
        return fail(openssl_failure("ChaCha20-Poly1305 sealing failed"));
    }
    // The cipher is a stream: updating piece by piece gives the bytes one update would.
    std::size_t written = 0;
    for (const ByteView piece : { first, second }) {
        if (piece.empty()) continue;
        if (EVP_EncryptUpdate(
                context, out.data() + written, &length, piece.data(), static_cast<int>(piece.size()))
                != 1
            || static_cast<std::size_t>(length) != piece.size()) {
            return fail(openssl_failure("ChaCha20-Poly1305 sealing failed"));
        }
        written += piece.size();
    }
    if (EVP_EncryptFinal_ex(context, out.data() + written, &length) != 1 || length != 0
        || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(aead_tag_length),
               out.data() + plaintext_length)
            != 1) {
        return fail(openssl_failure("ChaCha20-Poly1305 sealing failed"));
    }
    return {};
}

// Opens with a context whose key and nonce are set.
Result<void> open_on(EVP_CIPHER_CTX* context, ByteView associated_data, ByteView ciphertext,
    std::span<std::uint8_t> first, std::span<std::uint8_t> second)
{
    // The tag is set before any data so that the final step verifies it.
    std::array<std::uint8_t, aead_tag_length> tag;
    std::copy(ciphertext.end() - aead_tag_length, ciphertext.end(), tag.begin());
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(aead_tag_length), tag.data())
        != 1) {
        return fail(openssl_failure("ChaCha20-Poly1305 opening failed"));
    }
    int length = 0;
    if (!associated_data.empty()
        && EVP_DecryptUpdate(
               context, nullptr, &length, associated_data.data(), static_cast<int>(associated_data.size()))
            != 1) {
        return fail(openssl_failure("ChaCha20-Poly1305 opening failed"));
    }
    std::size_t consumed = 0;
    for (const std::span<std::uint8_t> piece : { first, second }) {
        if (piece.empty()) continue;
        if (EVP_DecryptUpdate(
                context, piece.data(), &length, ciphertext.data() + consumed, static_cast<int>(piece.size()))
                != 1
            || static_cast<std::size_t>(length) != piece.size()) {
            return fail(openssl_failure("ChaCha20-Poly1305 opening failed"));
        }
        consumed += piece.size();
    }
    std::uint8_t tail[1];
    if (EVP_DecryptFinal_ex(context, tail, &length) != 1) {
        return fail(
            openssl_failure("noise message failed to authenticate").with_kind(ErrorKind::InvalidInput));
    }
    return {};
}

Result<void> check_seal_sizes(ByteView first, ByteView second, std::span<std::uint8_t> out)
{
    if (out.size() != first.size() + second.size() + aead_tag_length)
        return fail("AEAD output has the wrong size");
    return {};
}

Result<void> check_open_sizes(
    ByteView ciphertext, std::span<std::uint8_t> first, std::span<std::uint8_t> second)
{
    if (ciphertext.size() < aead_tag_length)
        return fail(ErrorKind::InvalidInput, "noise message is shorter than its tag");
    if (first.size() + second.size() != ciphertext.size() - aead_tag_length)
        return fail("AEAD output has the wrong size");
    return {};
}

} // namespace

Result<void> aead_seal_parts(const CipherKey& key, std::uint64_t nonce, ByteView associated_data,
    ByteView first, ByteView second, std::span<std::uint8_t> out)
{
    VELMORA_TRY(check_seal_sizes(first, second, out));
    const KeyedAeadContext keyed(AeadDirection::Seal, key, nonce);
    EVP_CIPHER_CTX* context = keyed.get();
    if (context == nullptr) return fail(openssl_failure("ChaCha20-Poly1305 is unavailable"));
    return seal_on(context, associated_data, first, second, out);
}

Result<void> aead_open_parts(const CipherKey& key, std::uint64_t nonce, ByteView associated_data,
    ByteView ciphertext, std::span<std::uint8_t> first, std::span<std::uint8_t> second)
{
    VELMORA_TRY(check_open_sizes(ciphertext, first, second));
    const KeyedAeadContext keyed(AeadDirection::Open, key, nonce);
    EVP_CIPHER_CTX* context = keyed.get();
    if (context == nullptr) return fail(openssl_failure("ChaCha20-Poly1305 is unavailable"));
    return open_on(context, associated_data, ciphertext, first, second);
}

void KeyedAead::ContextFree::operator()(EVP_CIPHER_CTX* context) const
{
    EVP_CIPHER_CTX_free(context);
}

KeyedAead::KeyedAead(const CipherKey& key)
{
    const EVP_CIPHER* cipher = chacha20_poly1305();
    if (cipher == nullptr) return;
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    // Keyed for sealing; each message then picks its direction along with its nonce, which
    // leaves the key in place.
    if (!context || EVP_EncryptInit_ex2(context.get(), cipher, key.bytes().data(), nullptr, nullptr) != 1) {
        ERR_clear_error();
        return;
    }
    m_context = std::move(context);
}

Result<void> KeyedAead::seal_parts(std::uint64_t nonce, ByteView associated_data, ByteView first,
    ByteView second, std::span<std::uint8_t> out)
{
    VELMORA_TRY(check_seal_sizes(first, second, out));
    const auto iv = noise_nonce(nonce);
    if (!m_context || EVP_EncryptInit_ex2(m_context.get(), nullptr, nullptr, iv.data(), nullptr) != 1)
        return fail(openssl_failure("ChaCha20-Poly1305 is unavailable"));
    return seal_on(m_context.get(), associated_data, first, second, out);
}

Result<void> KeyedAead::open_parts(std::uint64_t nonce, ByteView associated_data, ByteView ciphertext,
    std::span<std::uint8_t> first, std::span<std::uint8_t> second)
{
    VELMORA_TRY(check_open_sizes(ciphertext, first, second));
    const auto iv = noise_nonce(nonce);
    if (!m_context || EVP_DecryptInit_ex2(m_context.get(), nullptr, nullptr, iv.data(), nullptr) != 1)
        return fail(openssl_failure("ChaCha20-Poly1305 is unavailable"));
    return open_on(m_context.get(), associated_data, ciphertext, first, second);
}

} // namespace velmora::secure
