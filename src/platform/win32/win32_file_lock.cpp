// LockFileEx locks belong to the handle, so a second open of the same file is refused too,
// whether in another process or in this one; closing the handle releases it, also when the
// process dies.

#include "platform/file_lock.hpp"
#include "platform/win32/win32_handle.hpp"
#include "platform/win32/win32_text.hpp"

namespace velmora::platform {
namespace {

class Win32FileLock final : public model::HeldFileLock {
public:
    explicit Win32FileLock(win32::UniqueHandle file)
        : m_file(std::move(file))
    {
    }

private:
    win32::UniqueHandle m_file;
};

class Win32FileLocker final : public model::FileLocker {
public:
    std::expected<std::unique_ptr<model::HeldFileLock>, model::LockError> try_lock_exclusive(
        const std::filesystem::path& path) override
    {
        // Shared opening, so the lock (not the sharing mode) is what refuses a second holder.
        win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return std::unexpected(
                model::LockError { model::LockFailure::Other, win32::win32_error(::GetLastError()) });
        OVERLAPPED whole_file {};
        if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                MAXDWORD, &whole_file)) {
            const DWORD code = ::GetLastError();
            const auto failure = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING
                ? model::LockFailure::HeldElsewhere
                : model::LockFailure::Other;
            return std::unexpected(model::LockError { failure, win32::win32_error(code) });
        }
        return std::make_unique<Win32FileLock>(std::move(file));
    }
};

} // namespace

std::unique_ptr<model::FileLocker> make_system_file_locker()
{
    return std::make_unique<Win32FileLocker>();
}

} // namespace velmora::platform
