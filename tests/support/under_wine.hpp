#pragma once
// Whether a Windows test runs under wine, which lacks some of the system's behaviour: the
// tests that need it say why and skip there.

#include <windows.h>

namespace velmora::testing {

inline bool running_under_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace velmora::testing
