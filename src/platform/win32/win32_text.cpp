#include "platform/win32/win32_text.hpp"

#include <fmt/format.h>

namespace velmora::platform::win32 {
namespace {

ErrorKind kind_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
        return ErrorKind::Refused;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
        return ErrorKind::TimedOut;
    case ERROR_OPERATION_ABORTED:
    case ERROR_CANCELLED:
        return ErrorKind::Cancelled;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_NO_UNICODE_TRANSLATION:
        return ErrorKind::InvalidInput;
    default:
        return ErrorKind::IoError;
    }
}

std::string message_of(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) text = to_utf8(std::wstring_view(buffer, length));
    if (buffer != nullptr) ::LocalFree(buffer);
    // The system's messages end in a full stop and a line break; the chain adds its own colons.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.ends_with('.')) text.pop_back();
    if (text.empty()) text = fmt::format("system error {}", code);
    return text;
}

} // namespace

std::wstring to_wide(std::string_view text)
{
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string to_utf8(std::wstring_view text)
{
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

Error win32_error(DWORD code)
{
    return Error(kind_of(code), message_of(code));
}

Error win32_error(std::string_view context, DWORD code)
{
    return Error::wrap(context, win32_error(code));
}

Error last_win32_error(std::string_view context)
{
    return win32_error(context, ::GetLastError());
}

} // namespace velmora::platform::win32
