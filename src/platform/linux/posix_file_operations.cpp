// POSIX file operations: open with exact modes, write and fsync with EINTR repeated, rename,
// fsync of the directory.

#include "platform/system_file_operations.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmora::platform {
namespace {

constexpr mode_t private_file_mode = 0600;
constexpr mode_t private_directory_mode = 0700;

Error system_error_text(int error_number)
{
    const std::error_code code(error_number, std::generic_category());
    return Error(error_kind_of(code), code.message());
}

// Closes a descriptor once; close errors after fsync carry nothing the caller could act on.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

int open_repeating(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Result<void> fsync_repeating(int fd)
{
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return fail(system_error_text(errno));
    return {};
}

class PosixWritableFile final : public model::WritableFile {
public:
    explicit PosixWritableFile(int fd)
        : m_descriptor(fd)
    {
    }

    Result<std::size_t> write_some(std::span<const std::uint8_t> bytes) override
    {
        ssize_t written;
        do {
            written = ::write(m_descriptor.get(), bytes.data(), bytes.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0) return fail(system_error_text(errno));
        return static_cast<std::size_t>(written);
    }

    Result<void> flush() override { return fsync_repeating(m_descriptor.get()); }

private:
    Descriptor m_descriptor;
};

class PosixFileOperations final : public model::FileOperations {
public:
    std::expected<std::string, model::ReadFileError> read_whole_file(
        const std::filesystem::path& path, std::size_t size_limit) override
    {
        auto refused = [](Error error) {
            return std::unexpected(
                model::ReadFileError { .failure = model::ReadFailure::Other, .error = error });
        };
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes
        // nothing for the regular files that are read.
        Descriptor descriptor(open_repeating(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (descriptor.get() < 0) {
            const int error_number = errno;
            return std::unexpected(model::ReadFileError {
                .failure = error_number == ENOENT ? model::ReadFailure::NotFound : model::ReadFailure::Other,
                .error = system_error_text(error_number),
            });
        }
        struct stat status { };
        if (::fstat(descriptor.get(), &status) != 0) return refused(system_error_text(errno));
        if (S_ISDIR(status.st_mode)) return refused(system_error_text(EISDIR));
        if (!S_ISREG(status.st_mode)) return refused(Error(std::string(model::not_a_regular_file_text)));
        if (static_cast<std::uintmax_t>(status.st_size) > size_limit)
            return refused(Error(model::larger_than_text(size_limit)));
        std::string contents;
        contents.reserve(static_cast<std::size_t>(status.st_size));
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR) continue;
                return refused(system_error_text(errno));
            }
            if (count == 0) break;
            // The file may have grown since fstat().
            if (static_cast<std::size_t>(count) > size_limit - contents.size())
                return refused(Error(model::larger_than_text(size_limit)));
            contents.append(buffer, static_cast<std::size_t>(count));
        }
        return contents;
    }

    Result<void> create_directories(const std::filesystem::path& path) override
    {
        std::filesystem::path prefix;
        for (const auto& component : path) {
            prefix /= component;
            if (component.empty() || component == "/" || component == "." || component == "..") continue;
            if (::mkdir(prefix.c_str(), private_directory_mode) == 0) {
                // The umask may have taken bits away; the mode is meant exactly.
                if (::chmod(prefix.c_str(), private_directory_mode) != 0)
                    return fail(system_error_text(errno));
                continue;
            }
            if (errno != EEXIST) return fail(system_error_text(errno));
            struct stat status { };
            if (::stat(prefix.c_str(), &status) != 0) return fail(system_error_text(errno));
            if (!S_ISDIR(status.st_mode)) return fail(system_error_text(ENOTDIR));
        }
        return {};
    }

    Result<std::unique_ptr<model::WritableFile>> open_private_for_writing(
        const std::filesystem::path& path) override
    {
        const int fd
            = open_repeating(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_file_mode);
        if (fd < 0) return fail(system_error_text(errno));
        auto file = std::make_unique<PosixWritableFile>(fd);
        // A file left by an earlier run may carry another mode, and the umask may have narrowed
        // this one; either way the secrets' file is meant to be exactly 0600.
        if (::fchmod(fd, private_file_mode) != 0) return fail(system_error_text(errno));
        return std::unique_ptr<model::WritableFile>(std::move(file));
    }

    Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        if (::rename(from.c_str(), to.c_str()) != 0) return fail(system_error_text(errno));
        return {};
    }

    Result<model::AccessChange> restrict_to_owner(const std::filesystem::path& path, bool directory) override
    {
        struct stat status { };
        if (::stat(path.c_str(), &status) != 0) return fail(system_error_text(errno));
        if ((status.st_mode & 077) == 0) return model::AccessChange::AlreadyPrivate;
        // A sticky folder (/tmp) is shared by design: closing it would break every other user.
        if (directory && (status.st_mode & S_ISVTX) != 0)
            return fail("it is a folder shared by all users (sticky bit set)");
        const mode_t wanted = directory ? private_directory_mode : private_file_mode;
        if (::chmod(path.c_str(), wanted) != 0) return fail(system_error_text(errno));
        return model::AccessChange::Tightened;
    }

    Result<void> flush_directory(const std::filesystem::path& directory) override
    {
        Descriptor descriptor(open_repeating(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (descriptor.get() < 0) return fail(system_error_text(errno));
        return fsync_repeating(descriptor.get());
    }
};

} // namespace

std::unique_ptr<model::FileOperations> make_system_file_operations()
{
    return std::make_unique<PosixFileOperations>();
}

} // namespace velmora::platform
