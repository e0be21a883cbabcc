#pragma once
// The file-system calls the state file needs, behind a seam: the model makes no OS call, and
// tests (which run as root, where permission refusals do not happen) script every failure
// through the in-memory backend.

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmora::model {

// Why a whole-file read failed. Only NotFound may lead to a fresh state: any other failure
// must stop start-up, or an unreadable file would be replaced by a new identity.
enum class ReadFailure {
    NotFound,
    Other,
};

// The texts of read_whole_file()'s own refusals.
inline constexpr std::string_view not_a_regular_file_text = "not a regular file";
inline std::string larger_than_text(std::size_t size_limit)
{
    return "larger than " + std::to_string(size_limit) + " bytes";
}

struct ReadFileError {
    ReadFailure failure = ReadFailure::Other;
    Error error; // the system's own text
};

// A file opened for writing by open_private_for_writing(); closed when destroyed.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes some of `bytes` and returns how many were accepted. Interrupted calls are repeated
    // by the backend; zero is a valid answer that the caller must treat as a failure.
    virtual Result<std::size_t> write_some(std::span<const std::uint8_t> bytes) = 0;
    // Flushes the file's data to the disk.
    virtual Result<void> flush() = 0;
};

// What restrict_to_owner() did.
enum class AccessChange {
    AlreadyPrivate,
    Tightened,
};

class FileOperations {
public:
    virtual ~FileOperations() = default;

    // Reads a regular file of at most `size_limit` bytes. Anything else (a FIFO, a device, a
    // larger file) is refused before it is read, as a failure that is not NotFound, and the
    // file is left alone: such a file would hang the reader or exhaust its memory.
    virtual std::expected<std::string, ReadFileError> read_whole_file(
        const std::filesystem::path& path, std::size_t size_limit)
        = 0;

    // Creates `path` and every missing parent, each new directory readable only by this user
    // (0700). An existing directory is fine and is left as it is.
    virtual Result<void> create_directories(const std::filesystem::path& path) = 0;

    // Creates or truncates `path` for writing, readable and writable only by this user (0600),
    // also when the file existed with another mode.
    virtual Result<std::unique_ptr<WritableFile>> open_private_for_writing(const std::filesystem::path& path)
        = 0;

    // Replaces `to` by `from` in one atomic step.
    virtual Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
        = 0;

    // Takes every access of other users away from `path`: a file becomes exactly 0600, a
    // directory (`directory` true) exactly 0700, when any group or other bit was set. An error
    // carries the system's text, and the mode is then as it was.
    virtual Result<AccessChange> restrict_to_owner(const std::filesystem::path& path, bool directory) = 0;

    // Flushes the directory entry changes of `directory` (a rename) to the disk.
    virtual Result<void> flush_directory(const std::filesystem::path& directory) = 0;
};

} // namespace velmora::model
