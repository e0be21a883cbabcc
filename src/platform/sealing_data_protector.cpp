#include "platform/data_protection.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace velmora::platform {
namespace {

// The form tag doubles as associated data, so a blob of another form cannot be passed off.
constexpr std::array<std::uint8_t, 4> form_tag { 'v', 'm', 's', '1' };
constexpr std::size_t nonce_length = 12;
constexpr std::size_t tag_length = 16;
constexpr std::size_t overhead = form_tag.size() + nonce_length + tag_length;
static_assert(overhead == model::plain_secret_length,
    "a sealed non-empty secret must never have the length of a plain one");

struct CipherContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

class SealingDataProtector final : public model::DataProtector {
public:
    explicit SealingDataProtector(std::span<const std::uint8_t, wrapping_key_length> key)
    {
        std::copy(key.begin(), key.end(), m_key.begin());
    }
    ~SealingDataProtector() override { OPENSSL_cleanse(m_key.data(), m_key.size()); }

    bool protects_at_rest() const override { return true; }
    std::string_view name() const override { return "sealed"; }

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override
    {
        if (plain.empty()) return fail("nothing to protect");
        std::vector<std::uint8_t> blob(overhead + plain.size());
        std::copy(form_tag.begin(), form_tag.end(), blob.begin());
        std::uint8_t* nonce = blob.data() + form_tag.size();
        std::uint8_t* ciphertext = nonce + nonce_length;
        std::uint8_t* tag = ciphertext + plain.size();
        if (RAND_bytes(nonce, static_cast<int>(nonce_length)) != 1)
            return fail("could not draw a random nonce");

        CipherContext cipher;
        int length = 0;
        if (cipher.context == nullptr
            || EVP_EncryptInit_ex(cipher.context, EVP_chacha20_poly1305(), nullptr, m_key.data(), nonce) != 1
            || EVP_EncryptUpdate(
                   cipher.context, nullptr, &length, form_tag.data(), static_cast<int>(form_tag.size()))
                != 1
            || EVP_EncryptUpdate(
                   cipher.context, ciphertext, &length, plain.data(), static_cast<int>(plain.size()))
                != 1
            || EVP_EncryptFinal_ex(cipher.context, ciphertext + length, &length) != 1
            || EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag_length), tag)
                != 1) {
            return fail("could not seal the value");
        }
        return blob;
    }

    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override
    {
        if (blob.size() <= overhead || !std::equal(form_tag.begin(), form_tag.end(), blob.begin())) {
            return fail("protected value has an unknown form");
        }
        const std::uint8_t* nonce = blob.data() + form_tag.size();
        const std::uint8_t* ciphertext = nonce + nonce_length;
        const std::size_t plain_length = blob.size() - overhead;
        std::array<std::uint8_t, tag_length> tag {};
        std::memcpy(tag.data(), ciphertext + plain_length, tag_length);

        std::vector<std::uint8_t> plain(plain_length);
        CipherContext cipher;
        int length = 0;
        const bool opened = cipher.context != nullptr
            && EVP_DecryptInit_ex(cipher.context, EVP_chacha20_poly1305(), nullptr, m_key.data(), nonce) == 1
            && EVP_DecryptUpdate(
                   cipher.context, nullptr, &length, form_tag.data(), static_cast<int>(form_tag.size()))
                == 1
            && EVP_DecryptUpdate(
                   cipher.context, plain.data(), &length, ciphertext, static_cast<int>(plain_length))
                == 1
            && EVP_CIPHER_CTX_ctrl(
                   cipher.context, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag_length), tag.data())
                == 1
            && EVP_DecryptFinal_ex(cipher.context, plain.data() + length, &length) == 1;
        if (!opened) {
            OPENSSL_cleanse(plain.data(), plain.size());
            // Either another key sealed it or it was changed; the two cannot be told apart.
            return fail("protected value could not be opened with this user's key");
        }
        return plain;
    }

private:
    std::array<std::uint8_t, wrapping_key_length> m_key {};
};

} // namespace

std::unique_ptr<model::DataProtector> make_sealing_data_protector(
    std::span<const std::uint8_t, wrapping_key_length> wrapping_key)
{
    return std::make_unique<SealingDataProtector>(wrapping_key);
}

} // namespace velmora::platform
