#pragma once
// Where the Secret Service keeps this user's wrapping key: one item of this schema whose
// purpose attribute has this value. Tests look at a keyring through the same definitions.

#include <cstddef>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <optional>
#include <string>

namespace velmora::platform {

const SecretSchema& wrapping_key_schema();
inline constexpr const char* wrapping_key_purpose_attribute = "purpose";
inline constexpr const char* wrapping_key_purpose = "state-file-wrapping-key";

struct KeyItems {
    std::size_t unlocked = 0;
    std::size_t locked = 0;
    std::size_t total() const { return unlocked + locked; }
};

// The key items the keyring holds, locked or not. Asked with the Secret Service's own
// SearchItems, which reports locked items without a prompt to unlock them (libsecret's search
// makes an item proxy per result, and GLib leaks a little of each). nullopt with `error` set
// when the call fails.
std::optional<KeyItems> find_key_items(GDBusConnection* bus, GCancellable* cancellable, GError** error);

// Whether a new item can be stored in the default collection without a prompt: the collection
// exists and is unlocked. nullopt with `error` set when a call fails; otherwise the reason a
// prompt would be needed, or an empty text when none would be.
std::optional<std::string> default_collection_prompt(
    GDBusConnection* bus, GCancellable* cancellable, GError** error);

} // namespace velmora::platform
