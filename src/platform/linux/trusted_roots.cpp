#include "platform/trusted_roots.hpp"

namespace velmora::platform {

Result<std::size_t> add_system_trusted_roots(x509_store_st&)
{
    // The distribution's bundle is where OpenSSL's default paths point.
    return std::size_t { 0 };
}

} // namespace velmora::platform
