#pragma once
// In-memory advisory locks for tests: one table of held paths shared by every locker made from
// it, so two cores in one test process that use the same table exclude each other.

#include "model/state/directory_lock.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace velmora::platform::sim {

class MemoryFileLocker final : public model::FileLocker {
public:
    MemoryFileLocker();

    std::expected<std::unique_ptr<model::HeldFileLock>, model::LockError> try_lock_exclusive(
        const std::filesystem::path& path) override;

    bool is_locked(const std::filesystem::path& path) const;

    struct Table {
        mutable std::mutex mutex;
        std::set<std::filesystem::path> held;
    };

private:
    std::shared_ptr<Table> m_table;
};

} // namespace velmora::platform::sim
