#pragma once
// The system's trusted root certificates for TLS. OpenSSL reads Linux's from its default paths;
// on Windows they are in the system's "ROOT" certificate store, which OpenSSL does not read.

#include "base/error.hpp"

#include <cstddef>

struct x509_store_st;

namespace velmora::platform {

// Adds the roots OpenSSL's default paths do not hold to `store`; how many were new. A
// certificate the store holds already, or that OpenSSL cannot read, is passed over.
Result<std::size_t> add_system_trusted_roots(x509_store_st& store);

} // namespace velmora::platform
