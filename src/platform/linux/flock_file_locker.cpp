// flock(2) locks belong to the open file description, so a second open of the same file is
// refused too, whether in another process or in this one; closing the descriptor releases it,
// also when the process dies.

#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace velmora::platform {
namespace {

Error lock_error_text(int error_number)
{
    return Error(std::error_code(error_number, std::generic_category()).message());
}

class FlockLock final : public model::HeldFileLock {
public:
    explicit FlockLock(int fd)
        : m_fd(fd)
    {
    }
    ~FlockLock() override { ::close(m_fd); }

private:
    int m_fd;
};

class FlockFileLocker final : public model::FileLocker {
public:
    std::expected<std::unique_ptr<model::HeldFileLock>, model::LockError> try_lock_exclusive(
        const std::filesystem::path& path) override
    {
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return std::unexpected(model::LockError { model::LockFailure::Other, lock_error_text(errno) });
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            int error_number = errno;
            ::close(fd);
            auto failure
                = error_number == EWOULDBLOCK ? model::LockFailure::HeldElsewhere : model::LockFailure::Other;
            return std::unexpected(model::LockError { failure, lock_error_text(error_number) });
        }
        return std::make_unique<FlockLock>(fd);
    }
};

} // namespace

std::unique_ptr<model::FileLocker> make_system_file_locker()
{
    return std::make_unique<FlockFileLocker>();
}

} // namespace velmora::platform
