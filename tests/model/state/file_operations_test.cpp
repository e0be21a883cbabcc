#include "platform/host_name.hpp"
#include "platform/sim/memory_file_operations.hpp"
#include "platform/system_file_operations.hpp"
#include "temporary_directory.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora::model {
namespace {

using testing::TemporaryDirectory;

// Small, so the size rows need small files only.
constexpr std::size_t read_limit = 1024;

// Only "does not exist" may lead to a fresh state; everything else is a failure to read, so an
// unreadable file is never replaced by a new identity.
TEST(PosixFileOperations, ReadTellsNotFoundFromOtherFailures)
{
    TemporaryDirectory directory;
    auto files = platform::make_system_file_operations();
    {
        std::ofstream file(directory.path() / "plain");
        file << "contents";
    }
    std::filesystem::create_directory(directory.path() / "folder");
    {
        std::ofstream at_limit(directory.path() / "at-limit");
        at_limit << std::string(read_limit, 'a');
        std::ofstream over_limit(directory.path() / "over-limit");
        over_limit << std::string(read_limit + 1, 'a');
    }
    ASSERT_EQ(::mkfifo((directory.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", directory.path() / "zero");
    std::filesystem::create_symlink(directory.path() / "plain", directory.path() / "link");

    struct Case {
        const char* reason;
        std::filesystem::path path;
        std::optional<ReadFailure> failure;
        std::string text;
    };
    const Case cases[] = {
        { "an existing file is read whole", directory.path() / "plain", std::nullopt, "contents" },
        { "a missing file does not exist", directory.path() / "missing", ReadFailure::NotFound,
            "No such file or directory" },
        { "a missing directory does not exist either", directory.path() / "gone" / "state.json",
            ReadFailure::NotFound, "No such file or directory" },
        { "a directory in the file's place is a failure", directory.path() / "folder", ReadFailure::Other,
            "Is a directory" },
        { "a file in a directory's place is a failure", directory.path() / "plain" / "state.json",
            ReadFailure::Other, "Not a directory" },
        { "a FIFO is refused without waiting for a writer", directory.path() / "fifo", ReadFailure::Other,
            "not a regular file" },
        { "a link to an endless device is refused unread", directory.path() / "zero", ReadFailure::Other,
            "not a regular file" },
        { "a link to a regular file is read", directory.path() / "link", std::nullopt, "contents" },
        { "a file of exactly the limit is read", directory.path() / "at-limit", std::nullopt,
            std::string(read_limit, 'a') },
        { "one byte more is refused", directory.path() / "over-limit", ReadFailure::Other,
            "larger than 1024 bytes" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        auto read = files->read_whole_file(row.path, read_limit);
        if (!row.failure) {
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, row.text);
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().failure, *row.failure);
        EXPECT_EQ(read.error().error.chain_text(), row.text);
    }
}

TEST(PosixFileOperations, NewDirectoriesArePrivateAndExistingOnesUntouched)
{
    TemporaryDirectory directory;
    auto files = platform::make_system_file_operations();
    std::filesystem::create_directory(directory.path() / "shared");
    std::filesystem::permissions(directory.path() / "shared", std::filesystem::perms(0755));

    const auto nested = directory.path() / "shared" / "Velmora" / "Velmora" / "config";
    ASSERT_TRUE(files->create_directories(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_EQ(testing::permissions_of(directory.path() / "shared"), std::filesystem::perms(0755));
    EXPECT_EQ(testing::permissions_of(directory.path() / "shared" / "Velmora"), std::filesystem::perms(0700));
    EXPECT_EQ(testing::permissions_of(nested), std::filesystem::perms(0700));
    EXPECT_TRUE(files->create_directories(nested)) << "an existing directory is fine";

    {
        std::ofstream file(directory.path() / "file");
    }
    auto blocked = files->create_directories(directory.path() / "file" / "config");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().chain_text(), "Not a directory");
}

TEST(PosixFileOperations, WritesFlushesAndRenames)
{
    TemporaryDirectory directory;
    auto files = platform::make_system_file_operations();
    const auto temporary = directory.path() / "a.tmp";
    {
        auto file = files->open_private_for_writing(temporary);
        ASSERT_TRUE(file);
        const std::string text = "bytes";
        auto written
            = (*file)->write_some({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, text.size());
        EXPECT_TRUE((*file)->flush());
    }
    ASSERT_TRUE(files->rename_replacing(temporary, directory.path() / "a"));
    EXPECT_EQ(files->read_whole_file(directory.path() / "a", read_limit).value_or(""), "bytes");
    EXPECT_TRUE(files->flush_directory(directory.path()));
    EXPECT_FALSE(files->flush_directory(directory.path() / "missing"));
}

TEST(MemoryFileOperations, BehavesLikeTheSystemWhereTheStateFileLooks)
{
    platform::sim::MemoryFileOperations files;
    auto missing = files.read_whole_file("/data/state.json", read_limit);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().failure, ReadFailure::NotFound);

    EXPECT_FALSE(files.open_private_for_writing("/data/state.json.tmp")) << "no directory yet";
    ASSERT_TRUE(files.create_directories("/data/sub"));
    EXPECT_EQ(files.directory_mode("/data"), 0700u);
    EXPECT_EQ(files.directory_mode("/data/sub"), 0700u);

    files.put_directory("/data/state.json");
    auto directory = files.read_whole_file("/data/state.json", read_limit);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().failure, ReadFailure::Other);

    files.fail_once(platform::sim::FileOperation::Read, "Permission denied");
    files.remove("/data/state.json");
    files.put_file("/data/state.json", "x");
    auto refused = files.read_whole_file("/data/state.json", read_limit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure, ReadFailure::Other);
    EXPECT_EQ(refused.error().error.chain_text(), "Permission denied");
    EXPECT_EQ(files.read_whole_file("/data/state.json", read_limit).value_or(""), "x")
        << "the failure was for one call";

    files.put_file("/data/state.json", std::string(read_limit + 1, 'x'));
    auto large = files.read_whole_file("/data/state.json", read_limit);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().failure, ReadFailure::Other);
    EXPECT_EQ(large.error().error.chain_text(), "larger than 1024 bytes");
}

} // namespace
} // namespace velmora::model

namespace velmora::platform {
namespace {

TEST(SystemHostName, IsTheKernelsHostName)
{
    std::ifstream kernel("/proc/sys/kernel/hostname");
    std::string expected;
    std::getline(kernel, expected);
    SystemHostName source;
    EXPECT_EQ(source.physical_dns_host_name(), expected);
}

} // namespace
} // namespace velmora::platform
