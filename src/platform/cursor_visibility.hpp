#pragma once
// Hiding the pointer's cursor while input belongs to another computer.

#include "base/error.hpp"

#include <cstdint>

namespace velmora::platform {

enum class CursorState : std::uint8_t { Visible, Hidden };

class CursorVisibility {
public:
    virtual ~CursorVisibility() = default;
    // Asking for the state already in force does nothing, so hides and shows stay balanced
    // however often either is asked for.
    virtual Result<void> set_cursor_state(CursorState state) = 0;
    virtual CursorState cursor_state() const = 0;
    // Called by the thread that owns the surface at every pass of its wait: a surface that
    // must follow the pointer while hidden does so here.
    virtual Result<void> refresh() { return {}; }
};

} // namespace velmora::platform
