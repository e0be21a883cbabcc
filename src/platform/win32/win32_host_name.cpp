#include "platform/host_name.hpp"
#include "platform/win32/win32_text.hpp"

namespace velmora::platform {

std::optional<std::string> host_name()
{
    // The physical DNS host name: the computer's own, not a cluster's virtual name.
    DWORD length = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &length);
    if (length == 0) return std::nullopt;
    std::wstring buffer(length, L'\0');
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &length)) return std::nullopt;
    buffer.resize(length);
    return win32::to_utf8(buffer);
}

} // namespace velmora::platform
