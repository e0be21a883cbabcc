#include "platform/linux/private_directory.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::platform::posix {
namespace {

constexpr mode_t private_directory_mode = 0700;
constexpr mode_t private_file_mode = 0600;

int open_repeating(int directory, const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::openat(directory, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FileDescriptor::reset()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

Result<FileDescriptor> open_private_directory(const std::string& path)
{
    if (::mkdir(path.c_str(), private_directory_mode) != 0 && errno != EEXIST)
        return fail(Error::from_errno("could not create " + path, errno));
    // O_NOFOLLOW refuses a link in the last place; the folders above are the system's or ours.
    FileDescriptor directory(
        open_repeating(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory) {
        if (errno == ELOOP || errno == ENOTDIR)
            return fail_format("{} is not a folder but a link or a file", path);
        return fail(Error::from_errno("could not open " + path, errno));
    }
    struct stat status { };
    if (::fstat(directory.get(), &status) != 0)
        return fail(Error::from_errno("could not inspect " + path, errno));
    if (status.st_uid != ::geteuid())
        return fail_format("{} belongs to another user (uid {})", path, status.st_uid);
    if ((status.st_mode & 07777) != private_directory_mode)
        return fail_format(
            "{} has mode {:o}, not {:o}", path, status.st_mode & 07777, private_directory_mode);
    return directory;
}

Result<FileDescriptor> open_private_file(
    const FileDescriptor& directory, const std::string& name, const std::string& shown)
{
    FileDescriptor file(open_repeating(directory.get(), name.c_str(),
        O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, private_file_mode));
    if (!file) {
        if (errno == ELOOP) return fail_format("{} is a symbolic link", shown);
        return fail(Error::from_errno("could not open " + shown, errno));
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return fail(Error::from_errno("could not inspect " + shown, errno));
    if (!S_ISREG(status.st_mode)) return fail_format("{} is not a regular file", shown);
    if (status.st_uid != ::geteuid())
        return fail_format("{} belongs to another user (uid {})", shown, status.st_uid);
    return file;
}

Result<std::string> make_fresh_private_directory(const std::string& prefix)
{
    std::vector<char> pattern(prefix.begin(), prefix.end());
    for (char c : std::string_view("XXXXXX"))
        pattern.push_back(c);
    pattern.push_back('\0');
    // mkdtemp makes it 0700, whatever the umask.
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail(Error::from_errno("could not create a private folder " + prefix + "XXXXXX", errno));
    return std::string(pattern.data());
}

} // namespace velmora::platform::posix
