#include "platform/sim/memory_file_locker.hpp"

namespace velmora::platform::sim {
namespace {

class MemoryLock final : public model::HeldFileLock {
public:
    MemoryLock(std::shared_ptr<MemoryFileLocker::Table> table, std::filesystem::path path)
        : m_table(std::move(table))
        , m_path(std::move(path))
    {
    }
    ~MemoryLock() override
    {
        std::lock_guard lock(m_table->mutex);
        m_table->held.erase(m_path);
    }

private:
    std::shared_ptr<MemoryFileLocker::Table> m_table;
    std::filesystem::path m_path;
};

} // namespace

MemoryFileLocker::MemoryFileLocker()
    : m_table(std::make_shared<Table>())
{
}

std::expected<std::unique_ptr<model::HeldFileLock>, model::LockError> MemoryFileLocker::try_lock_exclusive(
    const std::filesystem::path& path)
{
    std::lock_guard lock(m_table->mutex);
    if (!m_table->held.insert(path).second)
        return std::unexpected(model::LockError {
            model::LockFailure::HeldElsewhere, Error("Resource temporarily unavailable") });
    return std::make_unique<MemoryLock>(m_table, path);
}

bool MemoryFileLocker::is_locked(const std::filesystem::path& path) const
{
    std::lock_guard lock(m_table->mutex);
    return m_table->held.contains(path);
}

} // namespace velmora::platform::sim
