#pragma once
// The two status texts the snapshot carries besides command answers: the last-error notice
// and the relay status. Callable from any thread or task; each emits the snapshot after its
// lock is released.

#include "core/app_core.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

// Logs the text at warn, replaces the notice, emits the snapshot (every time, also when the
// text is the one already shown).
void set_last_error(AppCore& core, std::string text);
void set_last_error_str(AppCore& core, std::string_view text);

// Removes the notice when it begins with `prefix` (bytewise) and then emits; else nothing.
// True when there was such a notice.
bool clear_last_error_with_prefix(AppCore& core, std::string_view prefix);

// Stores the relay status; emits the snapshot only when the code or the text changed.
void set_relay_status(
    RelayShared& relay, AppCore& core, model::RelayStatus status, std::optional<std::string> error);

} // namespace velmora::core
