#include "protocol/secure/noise_transport.hpp"

namespace velmora::secure {

Result<void> NoiseTransport::encrypt(ByteView plaintext, std::vector<std::uint8_t>& out)
{
    if (plaintext.size() + aead_tag_length > max_noise_message_length) {
        return fail("noise transport message is too large");
    }
    out.resize(plaintext.size() + aead_tag_length);
    return m_sending.encrypt_with_ad({}, plaintext, out);
}

Result<void> NoiseTransport::decrypt(ByteView ciphertext, std::vector<std::uint8_t>& out)
{
    if (ciphertext.size() > max_noise_message_length)
        return fail(ErrorKind::InvalidInput, "noise transport message is too large");
    if (ciphertext.size() < aead_tag_length)
        return fail(ErrorKind::InvalidInput, "noise message is shorter than its tag");
    out.resize(ciphertext.size() - aead_tag_length);
    return m_receiving.decrypt_with_ad({}, ciphertext, out);
}

Result<void> NoiseTransport::encrypt_parts(ByteView first, ByteView second, std::vector<std::uint8_t>& out)
{
    if (first.size() + second.size() + aead_tag_length > max_noise_message_length) {
        return fail("noise transport message is too large");
    }
    out.resize(first.size() + second.size() + aead_tag_length);
    return m_sending.encrypt_parts(first, second, out);
}

Result<void> NoiseTransport::decrypt_parts(
    ByteView ciphertext, std::span<std::uint8_t> first, std::span<std::uint8_t> second)
{
    if (ciphertext.size() > max_noise_message_length)
        return fail(ErrorKind::InvalidInput, "noise transport message is too large");
    if (ciphertext.size() < aead_tag_length)
        return fail(ErrorKind::InvalidInput, "noise message is shorter than its tag");
    return m_receiving.decrypt_parts(ciphertext, first, second);
}

} // namespace velmora::secure
