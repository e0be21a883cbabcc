#pragma once
// What a worker of the core reports to the front end without reaching the rest of the core: the
// last-error notice and the snapshot. Callable from any thread; each call emits after its guard
// is released, so the caller must hold none.

#include "core/app_core_fwd.hpp"

#include <string>
#include <string_view>

namespace velmora::core {

class CoreReports {
public:
    // The core this view reports on; it outlives the view (AppCore holds it).
    explicit CoreReports(AppCore& core)
        : m_core(core)
    {
    }
    CoreReports(const CoreReports&) = delete;
    CoreReports& operator=(const CoreReports&) = delete;

    // Replaces the notice (also with the text already shown) and emits the snapshot.
    void set_last_error(std::string text) const;
    // Removes the notice when it begins with `prefix`, then emits; else nothing.
    void clear_last_error_with_prefix(std::string_view prefix) const;
    // Something the snapshot shows has changed.
    void emit_snapshot() const;

private:
    AppCore& m_core;
};

} // namespace velmora::core
