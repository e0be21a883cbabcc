#include "platform/sim/memory_file_operations.hpp"

namespace velmora::platform::sim {
namespace {

std::filesystem::path normal(const std::filesystem::path& path)
{
    std::filesystem::path result = path.lexically_normal();
    if (result.has_relative_path() && !result.has_filename())
        result = result.parent_path(); // "a/b/" -> "a/b"
    if (result.empty()) result = ".";
    return result;
}

std::size_t index(FileOperation operation)
{
    return static_cast<std::size_t>(operation);
}

class MemoryWritableFile final : public model::WritableFile {
public:
    MemoryWritableFile(std::shared_ptr<MemoryFileOperations::Disk> disk, std::filesystem::path path)
        : m_disk(std::move(disk))
        , m_path(std::move(path))
    {
    }

    Result<std::size_t> write_some(std::span<const std::uint8_t> bytes) override
    {
        std::lock_guard lock(m_disk->mutex);
        if (auto failure = m_disk->enter_locked(FileOperation::Write))
            return velmora::fail(std::move(*failure));
        std::size_t count = bytes.size();
        if (m_disk->write_limit) count = std::min(count, *m_disk->write_limit);
        // Like the real system, the bytes land in the file at once; only the rename publishes them.
        auto& node = m_disk->files[m_path];
        node.contents.append(reinterpret_cast<const char*>(bytes.data()), count);
        return count;
    }

    Result<void> flush() override
    {
        std::lock_guard lock(m_disk->mutex);
        if (auto failure = m_disk->enter_locked(FileOperation::Flush))
            return velmora::fail(std::move(*failure));
        return {};
    }

private:
    std::shared_ptr<MemoryFileOperations::Disk> m_disk;
    std::filesystem::path m_path;
};

} // namespace

std::optional<Error> MemoryFileOperations::Disk::enter_locked(FileOperation operation)
{
    ++calls[index(operation)];
    auto& failure = failures[index(operation)];
    if (!failure) return std::nullopt;
    Error error(*failure);
    if (failure_once[index(operation)]) failure.reset();
    return error;
}

bool MemoryFileOperations::Disk::parent_exists_locked(const std::filesystem::path& path) const
{
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() || parent == "." || parent == path.root_path() || directories.contains(parent);
}

MemoryFileOperations::MemoryFileOperations()
    : m_disk(std::make_shared<Disk>())
{
}

void MemoryFileOperations::fail(FileOperation operation, std::string system_text)
{
    std::lock_guard lock(m_disk->mutex);
    m_disk->failures[index(operation)] = std::move(system_text);
    m_disk->failure_once[index(operation)] = false;
}

void MemoryFileOperations::fail_once(FileOperation operation, std::string system_text)
{
    std::lock_guard lock(m_disk->mutex);
    m_disk->failures[index(operation)] = std::move(system_text);
    m_disk->failure_once[index(operation)] = true;
}

void MemoryFileOperations::clear_failures()
{
    std::lock_guard lock(m_disk->mutex);
    m_disk->failures = {};
    m_disk->failure_once = {};
}

void MemoryFileOperations::limit_write_size(std::optional<std::size_t> bytes_per_call)
{
    std::lock_guard lock(m_disk->mutex);
    m_disk->write_limit = bytes_per_call;
}

void MemoryFileOperations::put_file(const std::filesystem::path& path, std::string contents, unsigned mode)
{
    std::lock_guard lock(m_disk->mutex);
    m_disk->files[normal(path)] = Node { std::move(contents), mode };
}

void MemoryFileOperations::put_directory(const std::filesystem::path& path, unsigned mode)
{
    std::lock_guard lock(m_disk->mutex);
    m_disk->directories[normal(path)] = mode;
}

void MemoryFileOperations::remove(const std::filesystem::path& path)
{
    std::lock_guard lock(m_disk->mutex);
    m_disk->files.erase(normal(path));
    m_disk->directories.erase(normal(path));
}

std::optional<std::string> MemoryFileOperations::file(const std::filesystem::path& path) const
{
    std::lock_guard lock(m_disk->mutex);
    auto found = m_disk->files.find(normal(path));
    if (found == m_disk->files.end()) return std::nullopt;
    return found->second.contents;
}

std::optional<unsigned> MemoryFileOperations::file_mode(const std::filesystem::path& path) const
{
    std::lock_guard lock(m_disk->mutex);
    auto found = m_disk->files.find(normal(path));
    if (found == m_disk->files.end()) return std::nullopt;
    return found->second.mode;
}

std::optional<unsigned> MemoryFileOperations::directory_mode(const std::filesystem::path& path) const
{
    std::lock_guard lock(m_disk->mutex);
    auto found = m_disk->directories.find(normal(path));
    if (found == m_disk->directories.end()) return std::nullopt;
    return found->second;
}

std::size_t MemoryFileOperations::calls(FileOperation operation) const
{
    std::lock_guard lock(m_disk->mutex);
    return m_disk->calls[index(operation)];
}

std::expected<std::string, model::ReadFileError> MemoryFileOperations::read_whole_file(
    const std::filesystem::path& path, std::size_t size_limit)
{
    std::lock_guard lock(m_disk->mutex);
    if (auto failure = m_disk->enter_locked(FileOperation::Read)) {
        return std::unexpected(
            model::ReadFileError { .failure = model::ReadFailure::Other, .error = std::move(*failure) });
    }
    const auto key = normal(path);
    if (m_disk->directories.contains(key)) {
        return std::unexpected(
            model::ReadFileError { .failure = model::ReadFailure::Other, .error = Error("Is a directory") });
    }
    auto found = m_disk->files.find(key);
    if (found == m_disk->files.end()) {
        return std::unexpected(model::ReadFileError {
            .failure = model::ReadFailure::NotFound, .error = Error("No such file or directory") });
    }
    if (found->second.contents.size() > size_limit) {
        return std::unexpected(model::ReadFileError {
            .failure = model::ReadFailure::Other, .error = Error(model::larger_than_text(size_limit)) });
    }
    return found->second.contents;
}

Result<void> MemoryFileOperations::create_directories(const std::filesystem::path& path)
{
    std::lock_guard lock(m_disk->mutex);
    if (auto failure = m_disk->enter_locked(FileOperation::CreateDirectories))
        return velmora::fail(std::move(*failure));
    std::filesystem::path prefix;
    for (const auto& component : normal(path)) {
        prefix /= component;
        if (component == "/" || component == "." || component == "..") continue;
        if (m_disk->files.contains(prefix)) return velmora::fail("Not a directory");
        m_disk->directories.try_emplace(prefix, 0700u);
    }
    return {};
}

Result<std::unique_ptr<model::WritableFile>> MemoryFileOperations::open_private_for_writing(
    const std::filesystem::path& path)
{
    std::lock_guard lock(m_disk->mutex);
    if (auto failure = m_disk->enter_locked(FileOperation::Open)) return velmora::fail(std::move(*failure));
    const auto key = normal(path);
    if (m_disk->directories.contains(key)) return velmora::fail("Is a directory");
    if (!m_disk->parent_exists_locked(key)) return velmora::fail("No such file or directory");
    m_disk->files[key] = Node { std::string(), 0600 };
    return std::unique_ptr<model::WritableFile>(std::make_unique<MemoryWritableFile>(m_disk, key));
}

Result<void> MemoryFileOperations::rename_replacing(
    const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::lock_guard lock(m_disk->mutex);
    if (auto failure = m_disk->enter_locked(FileOperation::Rename)) return velmora::fail(std::move(*failure));
    const auto source = normal(from);
    const auto target = normal(to);
    auto found = m_disk->files.find(source);
    if (found == m_disk->files.end()) return velmora::fail("No such file or directory");
    if (m_disk->directories.contains(target)) return velmora::fail("Is a directory");
    Node node = std::move(found->second);
    m_disk->files.erase(found);
    m_disk->files[target] = std::move(node);
    return {};
}

Result<model::AccessChange> MemoryFileOperations::restrict_to_owner(
    const std::filesystem::path& path, bool directory)
{
    std::lock_guard lock(m_disk->mutex);
    const auto key = normal(path);
    unsigned* mode = nullptr;
    if (directory) {
        if (key == ".") return model::AccessChange::AlreadyPrivate; // the process's own folder
        auto found = m_disk->directories.find(key);
        if (found != m_disk->directories.end()) mode = &found->second;
    } else if (auto found = m_disk->files.find(key); found != m_disk->files.end()) {
        mode = &found->second.mode;
    }
    if (mode == nullptr) return velmora::fail("No such file or directory");
    if ((*mode & 077u) == 0) return model::AccessChange::AlreadyPrivate;
    // As the system's chmod, a refusal only shows where a mode has to change.
    if (auto failure = m_disk->enter_locked(FileOperation::RestrictToOwner))
        return velmora::fail(std::move(*failure));
    *mode = directory ? 0700u : 0600u;
    return model::AccessChange::Tightened;
}

Result<void> MemoryFileOperations::flush_directory(const std::filesystem::path& directory)
{
    std::lock_guard lock(m_disk->mutex);
    if (auto failure = m_disk->enter_locked(FileOperation::FlushDirectory))
        return velmora::fail(std::move(*failure));
    const auto key = normal(directory);
    if (key != "." && !m_disk->directories.contains(key)) return velmora::fail("No such file or directory");
    return {};
}

} // namespace velmora::platform::sim
