#pragma once
// Holding the clipboard open, and the movable memory its entries live in.

#include "base/error.hpp"
#include "platform/win32/win32_clipboard.hpp"

#include <cstdint>
#include <span>
#include <vector>
#include <windows.h>

namespace velmora::platform::win32 {

// The clipboard, open for the life of this object.
class OpenClipboardSession {
public:
    // Tries `config.open_attempts` times; fails with "Open clipboard error, code = " and the
    // system error of the last try.
    static Result<OpenClipboardSession> open(const Win32ClipboardConfig& config);
    OpenClipboardSession(OpenClipboardSession&& other) noexcept;
    OpenClipboardSession& operator=(OpenClipboardSession&&) = delete;
    ~OpenClipboardSession();

private:
    OpenClipboardSession() = default;
    bool m_open = false;
};

// Memory handed to SetClipboardData: freed here unless the clipboard took it.
class GlobalMemory {
public:
    static Result<GlobalMemory> copy_of(std::span<const std::uint8_t> bytes);
    GlobalMemory(GlobalMemory&& other) noexcept;
    GlobalMemory& operator=(GlobalMemory&&) = delete;
    ~GlobalMemory();

    HGLOBAL get() const { return m_handle; }
    // The clipboard owns it now.
    void release() { m_handle = nullptr; }

private:
    explicit GlobalMemory(HGLOBAL handle)
        : m_handle(handle)
    {
    }
    HGLOBAL m_handle = nullptr;
};

// The bytes of an entry, copied out while the clipboard is open. The system may round the
// memory up, so a reader trims what its format ends with.
Result<std::vector<std::uint8_t>> copy_entry(UINT format);

// "Name error, code = OSError(n): text", the form every clipboard call failure takes.
Error clipboard_call_error(std::string_view what, DWORD code);

} // namespace velmora::platform::win32
