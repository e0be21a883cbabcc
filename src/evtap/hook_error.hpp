#pragma once
// Errors of the hook layer. Their debug texts reach a user notice, so they are fixed.

#include <cstdint>
#include <fmt/format.h>
#include <string>

namespace velmora::evtap {

enum class HookErrorKind : std::uint8_t {
    EventTapError,
    LoopSourceError,
    MissingDisplayError,
    KeyboardError,
    KeyHookError,
    MouseHookError,
    SimulateError,
    IoError,
};

// Why a hook could not be installed.
struct HookError {
    HookErrorKind kind = HookErrorKind::EventTapError;
    // The system error code of KeyHookError and MouseHookError.
    std::uint32_t code = 0;
    // What went wrong, for IoError.
    std::string io_text;

    static HookError key_hook(std::uint32_t code) { return { HookErrorKind::KeyHookError, code, {} }; }
    static HookError mouse_hook(std::uint32_t code) { return { HookErrorKind::MouseHookError, code, {} }; }
    static HookError io(std::string text) { return { HookErrorKind::IoError, 0, std::move(text) }; }
    friend bool operator==(const HookError&, const HookError&) = default;
};

// "KeyHookError(5)", "MissingDisplayError", "IoError(connection to the X server was lost)".
std::string debug_text(const HookError& error);

// The one error of injection; it carries nothing.
struct SimulateError {
    friend bool operator==(const SimulateError&, const SimulateError&) = default;
};

} // namespace velmora::evtap

template <> struct fmt::formatter<velmora::evtap::HookError> : fmt::formatter<std::string> {
    auto format(const velmora::evtap::HookError& error, fmt::format_context& context) const
    {
        return fmt::formatter<std::string>::format(velmora::evtap::debug_text(error), context);
    }
};
