#include "platform/linux/secret_service_key.hpp"

namespace velmora::platform {
namespace {

constexpr const char* service_name = "org.freedesktop.secrets";
constexpr const char* service_path = "/org/freedesktop/secrets";
constexpr const char* service_interface = "org.freedesktop.Secret.Service";

} // namespace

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

std::optional<KeyItems> find_key_items(GDBusConnection* bus, GCancellable* cancellable, GError** error)
{
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    // libsecret stores the schema's name with every item and matches on it.
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", wrapping_key_schema().name);
    g_variant_builder_add(&attributes, "{ss}", wrapping_key_purpose_attribute, wrapping_key_purpose);
    GVariant* reply = g_dbus_connection_call_sync(bus, service_name, service_path, service_interface,
        "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable, error);
    if (reply == nullptr) return std::nullopt;
    GVariant* unlocked = nullptr;
    GVariant* locked = nullptr;
    g_variant_get(reply, "(@ao@ao)", &unlocked, &locked);
    const KeyItems items { g_variant_n_children(unlocked), g_variant_n_children(locked) };
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return items;
}

std::optional<std::string> default_collection_prompt(
    GDBusConnection* bus, GCancellable* cancellable, GError** error)
{
    GVariant* alias = g_dbus_connection_call_sync(bus, service_name, service_path, service_interface,
        "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
        cancellable, error);
    if (alias == nullptr) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    // "/" stands for no collection: storing would ask the user to make a keyring.
    if (std::string_view(path) == "/") {
        g_variant_unref(alias);
        return std::string("the Secret Service has no default keyring and would prompt to create one");
    }
    GVariant* locked = g_dbus_connection_call_sync(bus, service_name, path, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable, error);
    g_variant_unref(alias);
    if (locked == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(locked, "(v)", &value);
    const bool is_locked
        = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(locked);
    if (is_locked) return std::string("the default keyring is locked and would prompt to be unlocked");
    return std::string();
}

} // namespace velmora::platform
