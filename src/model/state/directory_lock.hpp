#pragma once
// An exclusive advisory lock on one file, held for the life of the process, so that two
// processes never load and save the same state.json through the same temporary file.

#include "base/error.hpp"

#include <expected>
#include <filesystem>
#include <memory>

namespace velmora::model {

// Why a lock was not taken. Only HeldElsewhere means another process (or another holder in
// this one) has it; Other is a failure to open or lock the file at all.
enum class LockFailure {
    HeldElsewhere,
    Other,
};

struct LockError {
    LockFailure failure = LockFailure::Other;
    Error error; // the system's own text
};

// Releases the lock when destroyed.
class HeldFileLock {
public:
    virtual ~HeldFileLock() = default;
};

class FileLocker {
public:
    virtual ~FileLocker() = default;
    // Creates `path` when missing (0600) and takes the lock without waiting.
    virtual std::expected<std::unique_ptr<HeldFileLock>, LockError> try_lock_exclusive(
        const std::filesystem::path& path)
        = 0;
};

} // namespace velmora::model
