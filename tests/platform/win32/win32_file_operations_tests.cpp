#include "model/state/temporary_directory.hpp"
#include "platform/file_lock.hpp"
#include "platform/system_file_operations.hpp"
#include "platform/win32/win32_handle.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <span>

namespace velmora::platform {
namespace {

using velmora::testing::TemporaryDirectory;

constexpr std::size_t read_limit = 1024;

void write_text(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// The state file's save, step by step: a temporary file beside it written whole and flushed,
// then moved over it.
Result<void> save(model::FileOperations& files, const std::filesystem::path& path, std::string_view text)
{
    const auto temporary = std::filesystem::path(path).concat(L".tmp");
    VELMORA_TRY_ASSIGN(auto file, files.open_private_for_writing(temporary));
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    VELMORA_TRY_ASSIGN(const std::size_t written, file->write_some(bytes));
    if (written != bytes.size()) return fail("short write");
    VELMORA_TRY(file->flush());
    file.reset();
    VELMORA_TRY(files.rename_replacing(temporary, path));
    return files.flush_directory(path.parent_path());
}

TEST(Win32FileOperations, ReadTellsNotFoundFromOtherFailures)
{
    TemporaryDirectory directory;
    auto files = make_system_file_operations();
    write_text(directory.path() / "plain", "contents");
    write_text(directory.path() / "at-limit", std::string(read_limit, 'a'));
    write_text(directory.path() / "over-limit", std::string(read_limit + 1, 'a'));
    std::filesystem::create_directory(directory.path() / "folder");

    struct Case {
        const char* reason;
        std::filesystem::path path;
        std::optional<model::ReadFailure> failure;
        std::string text;
    };
    const Case cases[] = {
        { "an existing file is read whole", directory.path() / "plain", std::nullopt, "contents" },
        { "a missing file does not exist", directory.path() / "missing", model::ReadFailure::NotFound, "" },
        { "a missing folder does not exist either", directory.path() / "gone" / "state.json",
            model::ReadFailure::NotFound, "" },
        { "a directory in the file's place is a failure", directory.path() / "folder",
            model::ReadFailure::Other, "" },
        { "a device is refused unread", "NUL", model::ReadFailure::Other,
            std::string(model::not_a_regular_file_text) },
        { "a file of exactly the limit is read", directory.path() / "at-limit", std::nullopt,
            std::string(read_limit, 'a') },
        { "a larger file is refused unread", directory.path() / "over-limit", model::ReadFailure::Other,
            model::larger_than_text(read_limit) },
    };
    for (const auto& row : cases) {
        auto read = files->read_whole_file(row.path, read_limit);
        if (!row.failure) {
            ASSERT_TRUE(read.has_value()) << row.reason << ": " << read.error().error.chain_text();
            EXPECT_EQ(*read, row.text) << row.reason;
            continue;
        }
        ASSERT_FALSE(read.has_value()) << row.reason;
        EXPECT_EQ(read.error().failure, *row.failure) << row.reason;
        EXPECT_FALSE(read.error().error.message().empty()) << row.reason;
        if (!row.text.empty()) {
            EXPECT_EQ(read.error().error.message(), row.text) << row.reason;
        }
    }
}

TEST(Win32FileOperations, CreatesNestedDirectoriesAndRefusesAFileInTheWay)
{
    TemporaryDirectory directory;
    auto files = make_system_file_operations();
    const auto nested = directory.path() / "Velmora" / "Velmora" / "config";
    ASSERT_TRUE(files->create_directories(nested).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_TRUE(files->create_directories(nested).has_value()) << "an existing directory is fine";
    write_text(directory.path() / "file", "x");
    EXPECT_FALSE(files->create_directories(directory.path() / "file" / "below").has_value());
}

TEST(Win32FileOperations, AtomicReplaceSwapsWholeFilesAndKeepsTheOldOneOnFailure)
{
    TemporaryDirectory directory;
    auto files = make_system_file_operations();
    const auto state = directory.path() / "state.json";
    ASSERT_TRUE(save(*files, state, "old").has_value());
    ASSERT_TRUE(save(*files, state, "new").has_value());
    EXPECT_EQ(*files->read_whole_file(state, read_limit), "new");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(state).concat(L".tmp")));

    // Held open without delete sharing, the file cannot be replaced: the move fails and the
    // file keeps its whole old contents.
    win32::UniqueHandle held(::CreateFileW(state.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    auto refused = save(*files, state, "newer");
    EXPECT_FALSE(refused.has_value());
    held.reset();
    EXPECT_EQ(*files->read_whole_file(state, read_limit), "new");
    // A later save reuses the temporary file left behind.
    ASSERT_TRUE(save(*files, state, "newest").has_value());
    EXPECT_EQ(*files->read_whole_file(state, read_limit), "newest");
}

TEST(Win32FileOperations, OwnerRestrictionNeedsAnExistingPath)
{
    TemporaryDirectory directory;
    auto files = make_system_file_operations();
    auto existing = files->restrict_to_owner(directory.path(), true);
    ASSERT_TRUE(existing.has_value());
    EXPECT_EQ(*existing, model::AccessChange::AlreadyPrivate);
    EXPECT_FALSE(files->restrict_to_owner(directory.path() / "missing", false).has_value());
}

TEST(Win32FileLock, ASecondHolderIsRefusedUntilTheFirstLetsGo)
{
    TemporaryDirectory directory;
    auto locker = make_system_file_locker();
    const auto path = directory.path() / "state.lock";
    auto first = locker->try_lock_exclusive(path);
    ASSERT_TRUE(first.has_value()) << first.error().error.chain_text();
    auto second = locker->try_lock_exclusive(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().failure, model::LockFailure::HeldElsewhere);
    first->reset();
    EXPECT_TRUE(locker->try_lock_exclusive(path).has_value());

    auto unreachable = locker->try_lock_exclusive(directory.path() / "gone" / "state.lock");
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_EQ(unreachable.error().failure, model::LockFailure::Other);
}

} // namespace
} // namespace velmora::platform
