#pragma once
// In-memory file operations for tests: files, directories and modes kept in a map, every call
// counted, and failures scripted per operation (tests run as root, where the real system
// refuses nothing).

#include "model/state/file_operations.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace velmora::platform::sim {

enum class FileOperation {
    Read,
    CreateDirectories,
    Open,
    Write,
    Flush,
    Rename,
    FlushDirectory,
    RestrictToOwner, // counted and failed only where a mode has to change
};
inline constexpr std::size_t file_operation_count = 8;

class MemoryFileOperations final : public model::FileOperations {
public:
    MemoryFileOperations();

    // Every later call of `operation` fails with `system_text` until cleared.
    void fail(FileOperation operation, std::string system_text = "Input/output error");
    // Only the next call of `operation` fails.
    void fail_once(FileOperation operation, std::string system_text = "Input/output error");
    void clear_failures();
    // Writes accept at most this many bytes per call (short writes); 0 makes them accept none.
    void limit_write_size(std::optional<std::size_t> bytes_per_call);

    void put_file(const std::filesystem::path& path, std::string contents, unsigned mode = 0600);
    void put_directory(const std::filesystem::path& path, unsigned mode = 0700);
    void remove(const std::filesystem::path& path);

    std::optional<std::string> file(const std::filesystem::path& path) const;
    std::optional<unsigned> file_mode(const std::filesystem::path& path) const;
    std::optional<unsigned> directory_mode(const std::filesystem::path& path) const;
    std::size_t calls(FileOperation operation) const;

    std::expected<std::string, model::ReadFileError> read_whole_file(
        const std::filesystem::path& path, std::size_t size_limit) override;
    Result<void> create_directories(const std::filesystem::path& path) override;
    Result<std::unique_ptr<model::WritableFile>> open_private_for_writing(
        const std::filesystem::path& path) override;
    Result<void> rename_replacing(
        const std::filesystem::path& from, const std::filesystem::path& to) override;
    Result<model::AccessChange> restrict_to_owner(const std::filesystem::path& path, bool directory) override;
    Result<void> flush_directory(const std::filesystem::path& directory) override;

    struct Node {
        std::string contents;
        unsigned mode = 0600;
    };
    // Shared with the open files, which may outlive a call.
    struct Disk {
        std::mutex mutex;
        std::map<std::filesystem::path, Node> files;
        std::map<std::filesystem::path, unsigned> directories;
        std::array<std::size_t, file_operation_count> calls {};
        std::array<std::optional<std::string>, file_operation_count> failures {};
        std::array<bool, file_operation_count> failure_once {};
        std::optional<std::size_t> write_limit;

        // Counts the call and returns the scripted failure, if any. Caller holds the mutex.
        std::optional<Error> enter_locked(FileOperation operation);
        bool parent_exists_locked(const std::filesystem::path& path) const;
    };

private:
    std::shared_ptr<Disk> m_disk;
};

} // namespace velmora::platform::sim
