#include "core/status_texts.hpp"

#include "base/log.hpp"
#include "core/snapshot.hpp"

namespace velmora::core {

void set_last_error(AppCore& core, std::string text)
{
    VELMORA_WARN(log_targets::core, "{}", text);
    core.leases().runtime().with_write([&](RuntimeState& state) { state.last_error = std::move(text); });
    emit_snapshot(core);
}

void set_last_error_str(AppCore& core, std::string_view text)
{
    set_last_error(core, std::string(text));
}

bool clear_last_error_with_prefix(AppCore& core, std::string_view prefix)
{
    bool cleared = core.leases().runtime().with_write([&](RuntimeState& state) {
        if (!state.last_error || !state.last_error->starts_with(prefix)) return false;
        state.last_error.reset();
        return true;
    });
    if (cleared) emit_snapshot(core);
    return cleared;
}

void set_relay_status(
    RelayShared& relay, AppCore& core, model::RelayStatus status, std::optional<std::string> error)
{
    bool changed = relay.status.with_write([&](RelayStatusState& state) {
        bool differs = state.status != status || state.error != error;
        state.status = status;
        state.error = std::move(error);
        return differs;
    });
    if (changed) emit_snapshot(core);
}

} // namespace velmora::core
