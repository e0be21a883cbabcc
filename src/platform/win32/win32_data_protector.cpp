// The state file's secrets under the data protection API, in the current user's scope: the
// blob opens only for the signed-in user who made it.

#include "platform/data_protection.hpp"
#include "platform/win32/win32_text.hpp"

#include <dpapi.h>
#include <memory>
#include <windows.h>

namespace velmora::platform {
namespace {

struct LocalFreeDeleter {
    void operator()(BYTE* data) const { LocalFree(data); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

DATA_BLOB blob_of(std::span<const std::uint8_t> bytes)
{
    // The API takes a non-const pointer but does not write through it.
    return DATA_BLOB { static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data()) };
}

// Copies the system's buffer out and frees it; a plain secret's buffer is wiped first.
std::vector<std::uint8_t> take(DATA_BLOB& out, bool wipe)
{
    LocalBytes owned(out.pbData);
    std::vector<std::uint8_t> bytes(out.pbData, out.pbData + out.cbData);
    if (wipe) SecureZeroMemory(out.pbData, out.cbData);
    return bytes;
}

class DpapiDataProtector final : public model::DataProtector {
public:
    bool protects_at_rest() const override { return true; }
    std::string_view name() const override { return "dpapi"; }

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override
    {
        DATA_BLOB in = blob_of(plain);
        DATA_BLOB out {};
        // Never a prompt: start-up and saves run without a user to answer one.
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return fail(win32::last_win32_error("the secret could not be protected"));
        auto blob = take(out, false);
        // The file tells a plain secret by its length; a blob of that length would be read as one.
        if (blob.size() == model::plain_secret_length)
            return fail("the data protection made a blob of a plain secret's length");
        return blob;
    }

    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override
    {
        DATA_BLOB in = blob_of(blob);
        DATA_BLOB out {};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return fail(win32::last_win32_error("protected value cannot be opened"));
        return take(out, true);
    }
};

} // namespace

std::unique_ptr<model::DataProtector> make_user_data_protector(const SecretServiceConfig&)
{
    return std::make_unique<DpapiDataProtector>();
}

} // namespace velmora::platform
