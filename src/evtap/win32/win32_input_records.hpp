#pragma once
// The SendInput records of one injected event: a key by its virtual key, a button, an absolute
// move over the whole virtual desktop, a wheel turn as up to two records.

#include "evtap/hook_error.hpp"
#include "evtap/hook_event.hpp"
#include "evtap/injection_math.hpp"

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <windows.h>

namespace velmora::evtap::win32 {

struct InputRecords {
    std::array<INPUT, 2> inputs {};
    std::size_t count = 0;
    const INPUT* begin() const { return inputs.data(); }
    const INPUT* end() const { return inputs.data() + count; }
};

// Fails for a key without a virtual key, a move on an empty desktop and a wheel count too large
// for its field; a wheel event of (0, 0) gives no record.
std::expected<InputRecords, SimulateError> input_records(
    const HookEventKind& kind, const VirtualDesktop& desktop) noexcept;

// The application command (WM_APPCOMMAND's) of a media key that has no virtual key: fast
// forward and rewind.
std::optional<short> app_command_of(Key key) noexcept;

// The virtual desktop as Windows reports it now, origin included.
VirtualDesktop system_virtual_desktop() noexcept;

} // namespace velmora::evtap::win32
