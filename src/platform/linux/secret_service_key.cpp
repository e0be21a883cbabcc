#include "platform/linux/secret_service_key.hpp"

namespace velmora::platform {

const SecretSchema& wrapping_key_schema()
{
    static const SecretSchema schema = {
        "com.velmora.desktop.StateKey",
        SECRET_SCHEMA_NONE,
        {
            { wrapping_key_purpose_attribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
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

std::optional<std::size_t> count_key_items(GDBusConnection* bus, GCancellable* cancellable, GError** error)
{
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    // libsecret stores the schema's name with every item and matches on it.
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", wrapping_key_schema().name);
    g_variant_builder_add(&attributes, "{ss}", wrapping_key_purpose_attribute, wrapping_key_purpose);
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attributes),
        G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, error);
    if (reply == nullptr) return std::nullopt;
    GVariant* unlocked = nullptr;
    GVariant* locked = nullptr;
    g_variant_get(reply, "(@ao@ao)", &unlocked, &locked);
    const std::size_t count = g_variant_n_children(unlocked) + g_variant_n_children(locked);
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return count;
}

} // namespace velmora::platform
