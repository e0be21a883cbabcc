#include "platform/win32/win32_clipboard_access.hpp"

#include "platform/win32/win32_text.hpp"

#include <cstring>
#include <fmt/format.h>
#include <utility>

namespace velmora::platform::win32 {

Error clipboard_call_error(std::string_view what, DWORD code)
{
    const Error system = win32_error(code);
    return Error(
        system.kind(), fmt::format("{} error, code = OSError({}): {}", what, code, system.message()));
}

Result<OpenClipboardSession> OpenClipboardSession::open(const Win32ClipboardConfig& config)
{
    DWORD last_error = 0;
    for (int attempt = 0; attempt < config.open_attempts; ++attempt) {
        if (OpenClipboard(nullptr)) {
            OpenClipboardSession session;
            session.m_open = true;
            return session;
        }
        last_error = GetLastError();
        // Another program holds it: let it run on rather than wait a fixed time.
        Sleep(0);
    }
    return fail(clipboard_call_error("Open clipboard", last_error).with_kind(ErrorKind::Unavailable));
}

OpenClipboardSession::OpenClipboardSession(OpenClipboardSession&& other) noexcept
    : m_open(std::exchange(other.m_open, false))
{
}

OpenClipboardSession::~OpenClipboardSession()
{
    if (m_open) CloseClipboard();
}

Result<GlobalMemory> GlobalMemory::copy_of(std::span<const std::uint8_t> bytes)
{
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (handle == nullptr) return fail(clipboard_call_error("Allocate clipboard memory", GetLastError()));
    GlobalMemory memory(handle);
    void* data = GlobalLock(handle);
    if (data == nullptr) return fail(clipboard_call_error("Lock clipboard memory", GetLastError()));
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(handle);
    return memory;
}

GlobalMemory::GlobalMemory(GlobalMemory&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

GlobalMemory::~GlobalMemory()
{
    if (m_handle != nullptr) GlobalFree(m_handle);
}

Result<std::vector<std::uint8_t>> copy_entry(UINT format)
{
    HANDLE handle = GetClipboardData(format);
    if (handle == nullptr) return fail(clipboard_call_error("Get clipboard data", GetLastError()));
    const SIZE_T size = GlobalSize(handle);
    const void* data = GlobalLock(handle);
    if (data == nullptr) return fail(clipboard_call_error("Lock clipboard data", GetLastError()));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    GlobalUnlock(handle);
    return copy;
}

} // namespace velmora::platform::win32
