#include "model/secret.hpp"

#include <openssl/crypto.h>

namespace velmora::model {

void wipe_secret(void* data, std::size_t size) noexcept
{
    if (size > 0) OPENSSL_cleanse(data, size);
}

bool secret_bytes_equal(const void* left, const void* right, std::size_t size) noexcept
{
    return size == 0 || CRYPTO_memcmp(left, right, size) == 0;
}

} // namespace velmora::model
