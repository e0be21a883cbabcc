#include "base/log.hpp"
#include "platform/trusted_roots.hpp"
#include "platform/win32/win32_text.hpp"

#include <memory>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <wincrypt.h>
#include <windows.h>

namespace velmora::platform {
namespace {

struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using CertificateStore = std::unique_ptr<void, StoreClose>;

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

} // namespace

Result<std::size_t> add_system_trusted_roots(x509_store_st& store)
{
    // The user's view of the store: the machine's roots and those the user added.
    CertificateStore roots(CertOpenSystemStoreW(0, L"ROOT"));
    if (!roots)
        return fail(win32::last_win32_error("the system's root certificate store could not be opened"));
    std::size_t added = 0;
    std::size_t unreadable = 0;
    // Each call frees the context it is given and returns the next.
    for (PCCERT_CONTEXT context = CertEnumCertificatesInStore(roots.get(), nullptr); context != nullptr;
         context = CertEnumCertificatesInStore(roots.get(), context)) {
        const unsigned char* encoded = context->pbCertEncoded;
        std::unique_ptr<X509, X509Free> certificate(
            d2i_X509(nullptr, &encoded, static_cast<long>(context->cbCertEncoded)));
        if (!certificate) {
            ++unreadable;
            continue;
        }
        // Fails (and queues an error) for a certificate the store has already.
        if (X509_STORE_add_cert(&store, certificate.get()) == 1) ++added;
    }
    ERR_clear_error();
    if (unreadable != 0)
        VELMORA_DEBUG(
            log_targets::lib, "{} certificates of the system's root store could not be read", unreadable);
    return added;
}

} // namespace velmora::platform
