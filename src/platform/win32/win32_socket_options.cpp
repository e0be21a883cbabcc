#include "platform/system_socket_options.hpp"
#include "platform/win32/win32_text.hpp"

#include <mstcpip.h>
#include <winsock2.h>

namespace velmora::platform {
namespace {

class Win32SocketOptions final : public async::SocketOptions {
public:
    // One call sets both keep-alive on and its timing, in milliseconds; the probe count is the
    // system's (ten since Windows Vista).
    Result<void> enable_keep_alive(async::TcpSocket& socket, async::KeepAliveTiming timing) const override
    {
        tcp_keepalive values {};
        values.onoff = 1;
        values.keepalivetime = static_cast<ULONG>(std::chrono::milliseconds(timing.idle).count());
        values.keepaliveinterval = static_cast<ULONG>(std::chrono::milliseconds(timing.interval).count());
        DWORD returned = 0;
        if (::WSAIoctl(socket.native_handle(), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0,
                &returned, nullptr, nullptr)
            != 0)
            return fail(
                platform::win32::win32_error("SIO_KEEPALIVE_VALS", static_cast<DWORD>(::WSAGetLastError())));
        return {};
    }
};

} // namespace

std::unique_ptr<async::SocketOptions> make_system_socket_options()
{
    return std::make_unique<Win32SocketOptions>();
}

} // namespace velmora::platform
