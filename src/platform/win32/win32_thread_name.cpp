#include "platform/thread_name.hpp"
#include "platform/win32/win32_text.hpp"

#include <windows.h>

namespace velmora::platform {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up by name: systems before Windows 10 1607 lack the call, and so do some import
// libraries.
SetDescription set_description()
{
    static const SetDescription found = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) return SetDescription {};
        return reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
    }();
    return found;
}

} // namespace

void name_os_thread(std::string_view name)
{
    // Windows keeps long names; the shorter form is kept for the same look on every system.
    if (const auto set = set_description())
        set(::GetCurrentThread(), win32::to_wide(os_thread_name(name)).c_str());
}

} // namespace velmora::platform
