#pragma once
// Where the Secret Service keeps this user's wrapping key: one item of this schema whose
// purpose attribute has this value. Tests look at a keyring through the same definitions.

#include <cstddef>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <optional>

namespace velmora::platform {

const SecretSchema& wrapping_key_schema();
inline constexpr const char* wrapping_key_purpose_attribute = "purpose";
inline constexpr const char* wrapping_key_purpose = "state-file-wrapping-key";

// How many key items the keyring holds, locked or not. Asked with the Secret Service's own
// SearchItems, which reports locked items without a prompt to unlock them (libsecret's search
// makes an item proxy per result, and GLib leaks a little of each). nullopt with `error` set
// when the call fails.
std::optional<std::size_t> count_key_items(GDBusConnection* bus, GCancellable* cancellable, GError** error);

} // namespace velmora::platform
