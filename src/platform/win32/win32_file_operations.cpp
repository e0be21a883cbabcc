// Win32 file operations for the state file. The replacement is one MoveFileExW that overwrites
// the destination and returns only once the move is on the disk, so no directory flush follows.

#include "platform/system_file_operations.hpp"
#include "platform/win32/win32_handle.hpp"
#include "platform/win32/win32_text.hpp"

#include <algorithm>
#include <cstdint>

namespace velmora::platform {
namespace {

bool is_not_found(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

class Win32WritableFile final : public model::WritableFile {
public:
    explicit Win32WritableFile(win32::UniqueHandle file)
        : m_file(std::move(file))
    {
    }

    Result<std::size_t> write_some(std::span<const std::uint8_t> bytes) override
    {
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
        DWORD written = 0;
        if (!::WriteFile(m_file.get(), bytes.data(), count, &written, nullptr))
            return fail(win32::win32_error(::GetLastError()));
        return static_cast<std::size_t>(written);
    }

    Result<void> flush() override
    {
        if (!::FlushFileBuffers(m_file.get())) return fail(win32::win32_error(::GetLastError()));
        return {};
    }

private:
    win32::UniqueHandle m_file;
};

class Win32FileOperations final : public model::FileOperations {
public:
    std::expected<std::string, model::ReadFileError> read_whole_file(
        const std::filesystem::path& path, std::size_t size_limit) override
    {
        auto refused = [](Error error) {
            return std::unexpected(
                model::ReadFileError { .failure = model::ReadFailure::Other, .error = std::move(error) });
        };
        // A directory is refused by the open itself (access denied), as the system answers.
        win32::UniqueHandle file(
            ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            const DWORD code = ::GetLastError();
            return std::unexpected(model::ReadFileError {
                .failure = is_not_found(code) ? model::ReadFailure::NotFound : model::ReadFailure::Other,
                .error = win32::win32_error(code),
            });
        }
        // Pipes and devices would hang the reader or never end.
        if (::GetFileType(file.get()) != FILE_TYPE_DISK)
            return refused(Error(std::string(model::not_a_regular_file_text)));
        LARGE_INTEGER size {};
        if (!::GetFileSizeEx(file.get(), &size)) return refused(win32::win32_error(::GetLastError()));
        if (static_cast<std::uint64_t>(size.QuadPart) > size_limit)
            return refused(Error(model::larger_than_text(size_limit)));
        std::string contents;
        contents.reserve(static_cast<std::size_t>(size.QuadPart));
        char buffer[16 * 1024];
        for (;;) {
            DWORD count = 0;
            if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr))
                return refused(win32::win32_error(::GetLastError()));
            if (count == 0) break;
            // The file may have grown since its size was read.
            if (count > size_limit - contents.size())
                return refused(Error(model::larger_than_text(size_limit)));
            contents.append(buffer, count);
        }
        return contents;
    }

    Result<void> create_directories(const std::filesystem::path& path) override
    {
        // New folders inherit the ACL of the user's profile folder they are made in.
        std::filesystem::path prefix = path.root_path();
        for (const auto& component : path.relative_path()) {
            prefix /= component;
            if (component.empty() || component == "." || component == "..") continue;
            if (::CreateDirectoryW(prefix.c_str(), nullptr)) continue;
            const DWORD code = ::GetLastError();
            if (code != ERROR_ALREADY_EXISTS) return fail(win32::win32_error(code));
            const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) return fail(win32::win32_error(::GetLastError()));
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return fail(win32::win32_error(ERROR_DIRECTORY));
        }
        return {};
    }

    Result<std::unique_ptr<model::WritableFile>> open_private_for_writing(
        const std::filesystem::path& path) override
    {
        // Not shared: nobody reads the file while it is written, and the rename comes after close.
        win32::UniqueHandle file(::CreateFileW(
            path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return fail(win32::win32_error(::GetLastError()));
        return std::unique_ptr<model::WritableFile>(std::make_unique<Win32WritableFile>(std::move(file)));
    }

    Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return fail(win32::win32_error(::GetLastError()));
        return {};
    }

    Result<model::AccessChange> restrict_to_owner(const std::filesystem::path& path, bool) override
    {
        // Files under the user's profile carry its ACL (the user, SYSTEM and Administrators),
        // which is what private means on this system; the state is kept there and no ACL is
        // rewritten. A path that does not exist is still an error, as on other systems.
        if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return fail(win32::win32_error(::GetLastError()));
        return model::AccessChange::AlreadyPrivate;
    }

    Result<void> flush_directory(const std::filesystem::path&) override
    {
        // MOVEFILE_WRITE_THROUGH already waited for the rename to reach the disk.
        return {};
    }
};

} // namespace

std::unique_ptr<model::FileOperations> make_system_file_operations()
{
    return std::make_unique<Win32FileOperations>();
}

} // namespace velmora::platform
