#include "app/native_backends.hpp"
#include "app/win32_backends.hpp"

namespace velmora::app {

NativeBackend native_backend()
{
    return { "windows", { "Win32", create_win32_backends } };
}

} // namespace velmora::app
