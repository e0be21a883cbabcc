#include "evtap/win32/win32_key_text.hpp"

#include <algorithm>

namespace velmora::evtap::win32 {
namespace {

constexpr int first_buffer_units = 7;
constexpr int buffer_units = 32;
// A layout that keeps answering "dead" with an empty state is broken; the hook must not spin.
constexpr int dead_key_clear_tries = 8;

// Reads the foreground thread's key state: a hook thread's own state lags behind it.
bool read_foreground_state(DWORD foreground_thread, std::array<std::uint8_t, 256>& state)
{
    const DWORD own = GetCurrentThreadId();
    const bool attached = foreground_thread != 0 && foreground_thread != own
        && AttachThreadInput(own, foreground_thread, TRUE) != 0;
    const bool read = GetKeyboardState(state.data()) != 0;
    if (attached) AttachThreadInput(own, foreground_thread, FALSE);
    return read;
}

} // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view units)
{
    if (units.empty()) return std::string {};
    const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
    const int length = static_cast<int>(units.size());
    const int bytes
        = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, text.data(), bytes, nullptr, nullptr);
    return text;
}

KeyText::KeyText(ToUnicodeCall to_unicode)
    : m_to_unicode(std::move(to_unicode))
{
    if (!m_to_unicode)
        m_to_unicode = [](UINT code, UINT scan, const BYTE* state, LPWSTR buffer, int size, HKL layout) {
            return ToUnicodeEx(code, scan, state, buffer, size, 0, layout);
        };
}

std::optional<std::string> KeyText::text_for(std::uint32_t virtual_code, std::uint32_t scan_code)
{
    std::lock_guard lock(m_mutex);
    // Brings the thread's view of the modifiers up to date before the state is read.
    (void)GetKeyState(VK_SHIFT);
    DWORD foreground_thread = 0;
    if (HWND foreground = GetForegroundWindow())
        foreground_thread = GetWindowThreadProcessId(foreground, nullptr);
    std::array<std::uint8_t, 256> state {};
    if (!read_foreground_state(foreground_thread, state)) return std::nullopt;
    m_state = state;
    HKL layout = GetKeyboardLayout(foreground_thread);

    std::optional<std::string> text;
    bool dead = false;
    wchar_t buffer[buffer_units] {};
    const int produced
        = m_to_unicode(virtual_code, scan_code, m_state.data(), buffer, first_buffer_units, layout);
    if (produced < 0) {
        dead = true;
        // Clears the dead key this call left pending in the layout.
        const std::array<std::uint8_t, 256> empty {};
        for (int attempt = 0; attempt < dead_key_clear_tries
             && m_to_unicode(virtual_code, scan_code, empty.data(), buffer, buffer_units, layout) < 0;
             ++attempt) { }
    } else if (produced > 0) {
        text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer),
            static_cast<std::size_t>(std::min(produced, first_buffer_units))));
    }

    if (m_last_code != 0 && m_last_dead) {
        // Puts the earlier dead key back, pending, for the window that is to receive it.
        (void)m_to_unicode(m_last_code, m_last_scan, m_state.data(), buffer, buffer_units, layout);
        m_last_code = 0;
    } else {
        m_last_code = virtual_code;
        m_last_scan = scan_code;
        m_last_dead = dead;
    }
    return text;
}

} // namespace velmora::evtap::win32
