#include "platform/system_socket_options.hpp"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace velmora::platform {
namespace {

Result<void> set_integer_option(int socket, int level, int name, int value, std::string_view what)
{
    if (::setsockopt(socket, level, name, &value, sizeof value) != 0)
        return fail(Error::from_errno(what, errno));
    return {};
}

class LinuxSocketOptions final : public async::SocketOptions {
public:
    Result<void> enable_keep_alive(async::TcpSocket& socket, async::KeepAliveTiming timing) const override
    {
        const int handle = socket.native_handle();
        if (auto done = set_integer_option(handle, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"); !done)
            return done;
        if (auto done = set_integer_option(
                handle, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(timing.idle.count()), "TCP_KEEPIDLE");
            !done) {
            return done;
        }
        return set_integer_option(
            handle, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(timing.interval.count()), "TCP_KEEPINTVL");
    }

    Result<void> limit_unacknowledged(
        async::TcpSocket& socket, std::chrono::milliseconds limit) const override
    {
        return set_integer_option(socket.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT,
            static_cast<int>(limit.count()), "TCP_USER_TIMEOUT");
    }
};

} // namespace

std::unique_ptr<async::SocketOptions> make_system_socket_options()
{
    return std::make_unique<LinuxSocketOptions>();
}

} // namespace velmora::platform
