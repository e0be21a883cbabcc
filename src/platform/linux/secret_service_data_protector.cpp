// The Secret Service (through libsecret) keeps this user's wrapping key; the secrets of the
// state file are sealed under it. The key is read once at start-up and kept in memory, so a
// save never waits on D-Bus.

#include "base/base64.hpp"
#include "platform/data_protection.hpp"

#include <array>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace velmora::platform {
namespace {

const SecretSchema& wrapping_key_schema()
{
    static const SecretSchema schema = {
        "com.velmora.desktop.StateKey",
        SECRET_SCHEMA_NONE,
        {
            { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

constexpr const char* purpose_attribute = "purpose";
constexpr const char* purpose_value = "state-file-wrapping-key";
constexpr const char* item_label = "Velmora state file key";

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder()
    {
        if (error != nullptr) g_error_free(error);
    }
    std::string text() const
    {
        return error != nullptr && error->message != nullptr ? error->message : "unknown error";
    }
};

// Secret text handed out by libsecret; wiped when freed.
struct SecretText {
    gchar* text = nullptr;
    ~SecretText() { secret_password_free(text); }
};

// The session bus that libsecret shares. GLib ends the process when the shared session bus
// goes away; a keyring that stops must not take the program with it.
Result<void> check_session_bus()
{
    GErrorHolder error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
    if (bus == nullptr) return fail(Error::wrap("no D-Bus session bus", Error(error.text())));
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    return {};
}

Result<std::array<std::uint8_t, wrapping_key_length>> decode_key(std::string_view text)
{
    auto bytes = base64url_decode(text);
    if (!bytes || bytes->size() != wrapping_key_length) {
        if (bytes) OPENSSL_cleanse(bytes->data(), bytes->size());
        return fail("the Secret Service holds a Velmora key of an unknown form");
    }
    std::array<std::uint8_t, wrapping_key_length> key {};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    OPENSSL_cleanse(bytes->data(), bytes->size());
    return key;
}

Result<std::array<std::uint8_t, wrapping_key_length>> look_up_or_create_key()
{
    {
        GErrorHolder error;
        SecretText stored { secret_password_lookup_sync(
            &wrapping_key_schema(), nullptr, &error.error, purpose_attribute, purpose_value, nullptr) };
        if (error.error != nullptr)
            return fail(Error::wrap("Secret Service lookup failed", Error(error.text())));
        if (stored.text != nullptr) return decode_key(stored.text);
    }

    std::array<std::uint8_t, wrapping_key_length> key {};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("could not draw a random key");
    std::string text = base64url_encode(key);
    GErrorHolder error;
    const gboolean stored = secret_password_store_sync(&wrapping_key_schema(), SECRET_COLLECTION_DEFAULT,
        item_label, text.c_str(), nullptr, &error.error, purpose_attribute, purpose_value, nullptr);
    OPENSSL_cleanse(text.data(), text.size());
    if (!stored) {
        OPENSSL_cleanse(key.data(), key.size());
        return fail(Error::wrap("Secret Service refused to store the key", Error(error.text())));
    }
    return key;
}

class SecretServiceDataProtector final : public model::DataProtector {
public:
    explicit SecretServiceDataProtector(std::unique_ptr<model::DataProtector> sealing)
        : m_sealing(std::move(sealing))
    {
    }

    bool protects_at_rest() const override { return true; }
    std::string_view name() const override { return "secret-service"; }

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override
    {
        return m_sealing->protect(plain);
    }

    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override
    {
        return m_sealing->unprotect(blob);
    }

private:
    std::unique_ptr<model::DataProtector> m_sealing;
};

} // namespace

Result<std::unique_ptr<model::DataProtector>> make_secret_service_data_protector()
{
    if (auto bus = check_session_bus(); !bus) return fail(std::move(bus.error()));
    auto key = look_up_or_create_key();
    if (!key) return fail(std::move(key.error()));
    auto sealing = make_sealing_data_protector(*key);
    OPENSSL_cleanse(key->data(), key->size());
    return std::unique_ptr<model::DataProtector>(
        std::make_unique<SecretServiceDataProtector>(std::move(sealing)));
}

} // namespace velmora::platform
