#pragma once
// Folders and files that belong to this user alone, opened so that another local user cannot
// point them elsewhere: no symbolic link is followed, and what was opened is checked for its
// owner and mode after the open (a check of the path before it would race a swap).

#include "base/error.hpp"

#include <string>
#include <utility>

namespace velmora::platform::posix {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset();

private:
    int m_fd;
};

// Makes `path` (0700) when it is missing and opens it. Refused, with the reason, unless it is
// a folder, not a link, owned by this user and closed to everyone else (0700).
Result<FileDescriptor> open_private_directory(const std::string& path);

// Opens `name` in `directory` (an open private folder), creating it 0600 when missing. Refused
// when it is a link, not a regular file, or not owned by this user. `shown` names it in errors.
Result<FileDescriptor> open_private_file(
    const FileDescriptor& directory, const std::string& name, const std::string& shown);

// A new folder "<prefix>XXXXXX" made 0700 by this user (mkdtemp).
Result<std::string> make_fresh_private_directory(const std::string& prefix);

} // namespace velmora::platform::posix
