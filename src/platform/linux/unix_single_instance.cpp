// The first launch holds an flock on "instance.lock" and listens on "instance.sock"; a later
// launch that cannot take the lock connects, sends "activate" and waits for "ok".
#include "base/async/program_thread.hpp"
#include "base/log.hpp"
#include "platform/linux/private_directory.hpp"
#include "platform/single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velmora::platform {
namespace {

constexpr std::string_view activate_line = "activate\n";
constexpr std::string_view answer_line = "ok\n";
// The first launch takes the lock a moment before it listens.
constexpr auto connect_patience = std::chrono::seconds(5);
constexpr auto retry_pause = std::chrono::milliseconds(50);

using posix::FileDescriptor;

Result<sockaddr_un> socket_address(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return fail_format("the socket path {} is too long", path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void set_timeouts(int fd)
{
    timeval timeout { 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// A connected socket's far end runs as this user: "activate" goes to, and comes from,
// no one else's program.
Result<void> check_peer_is_ours(const FileDescriptor& connection, const std::string& socket_path)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return fail(Error::from_errno("could not check who is at the other end of " + socket_path, errno));
    if (peer.uid != ::geteuid())
        return fail_format("the other end of {} runs as another user (uid {})", socket_path, peer.uid);
    return {};
}

class UnixInstanceGuard final : public InstanceGuard {
public:
    UnixInstanceGuard(FileDescriptor lock, FileDescriptor listener, std::string socket_path,
        std::function<void()> on_activate)
        : m_lock(std::move(lock))
        , m_listener(std::move(listener))
        , m_socket_path(std::move(socket_path))
        , m_on_activate(std::move(on_activate))
    {
        m_thread = std::thread([this] {
            async::set_current_thread_name("velmora-instance");
            serve();
        });
    }

    ~UnixInstanceGuard() override
    {
        // Wakes the accept() of the serving thread.
        ::shutdown(m_listener.get(), SHUT_RDWR);
        m_thread.join();
        // Still under the lock, so no later launch's socket is removed.
        ::unlink(m_socket_path.c_str());
    }

private:
    void serve()
    {
        pthread_setname_np(pthread_self(), "velmora-instance");
        for (;;) {
            FileDescriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            if (auto ours = check_peer_is_ours(connection, m_socket_path); !ours) {
                VELMORA_WARN(log_targets::lib, "{}", ours.error());
                continue;
            }
            set_timeouts(connection.get());
            char buffer[32] = {};
            const ssize_t received = ::recv(connection.get(), buffer, sizeof buffer - 1, 0);
            if (received <= 0
                || std::string_view(buffer, static_cast<std::size_t>(received)) != activate_line)
                continue;
            VELMORA_INFO(log_targets::lib, "another launch asked this one to come to the front");
            if (m_on_activate) m_on_activate();
            [[maybe_unused]] auto sent
                = ::send(connection.get(), answer_line.data(), answer_line.size(), MSG_NOSIGNAL);
        }
    }

    FileDescriptor m_lock;
    FileDescriptor m_listener;
    std::string m_socket_path;
    std::function<void()> m_on_activate;
    std::thread m_thread;
};

Result<void> activate_first(const std::string& socket_path)
{
    auto address = socket_address(socket_path);
    if (!address) return fail(std::move(address.error()));
    const auto deadline = std::chrono::steady_clock::now() + connect_patience;
    for (;;) {
        FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection) return fail(Error::from_errno("could not create a socket", errno));
        set_timeouts(connection.get());
        // connect() follows links; the folder is ours alone, and the far end is checked below.
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            if (auto ours = check_peer_is_ours(connection, socket_path); !ours)
                return fail(std::move(ours.error()));
            if (::send(connection.get(), activate_line.data(), activate_line.size(), MSG_NOSIGNAL)
                != static_cast<ssize_t>(activate_line.size()))
                return fail(Error::from_errno("could not reach the running Velmora", errno));
            char buffer[8] = {};
            const ssize_t received = ::recv(connection.get(), buffer, sizeof buffer, 0);
            if (std::string_view(buffer, received > 0 ? static_cast<std::size_t>(received) : 0)
                != answer_line)
                return fail("the running Velmora did not answer");
            return {};
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(Error::from_errno("could not reach the running Velmora", errno));
        std::this_thread::sleep_for(retry_pause);
    }
}

} // namespace

Result<InstanceClaim> claim_single_instance(const std::string& directory, std::function<void()> on_activate)
{
    // Another user's folder or lock would let that user answer in this program's place, or
    // have this user create or truncate a file of that user's choosing.
    auto folder = posix::open_private_directory(directory);
    if (!folder) return fail(std::move(folder.error()));
    const std::string lock_path = directory + "/instance.lock";
    const std::string socket_path = directory + "/instance.sock";
    auto opened_lock = posix::open_private_file(*folder, "instance.lock", lock_path);
    if (!opened_lock) return fail(std::move(opened_lock.error()));
    FileDescriptor lock = std::move(*opened_lock);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(Error::from_errno("could not lock " + lock_path, errno));
        if (auto activated = activate_first(socket_path); !activated)
            return fail(std::move(activated.error()));
        return InstanceClaim { ActivatedOtherInstance {} };
    }

    // The lock is ours, so a socket file left here is from a launch that ended without
    // cleaning up.
    ::unlinkat(folder->get(), "instance.sock", 0);
    auto address = socket_address(socket_path);
    if (!address) return fail(std::move(address.error()));
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return fail(Error::from_errno("could not create a socket", errno));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return fail(Error::from_errno("could not listen on " + socket_path, errno));
    if (::listen(listener.get(), 8) != 0)
        return fail(Error::from_errno("could not listen on " + socket_path, errno));
    return InstanceClaim { std::unique_ptr<InstanceGuard>(std::make_unique<UnixInstanceGuard>(
        std::move(lock), std::move(listener), socket_path, std::move(on_activate))) };
}

} // namespace velmora::platform
