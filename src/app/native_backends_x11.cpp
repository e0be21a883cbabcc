#include "app/native_backends.hpp"
#include "app/x11_backends.hpp"

namespace velmora::app {

NativeBackend native_backend()
{
    return { "x11", { "X11", create_x11_backends } };
}

} // namespace velmora::app
