#include "base/log_capture.hpp"
#include "model/state/atomic_write.hpp"
#include "platform/sim/memory_file_operations.hpp"
#include "platform/system_file_operations.hpp"
#include "temporary_directory.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace velmora::model {
namespace {

using platform::sim::FileOperation;
using platform::sim::MemoryFileOperations;
using testing::TemporaryDirectory;

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

TEST(TemporaryStatePath, ReplacesTheExtension)
{
    EXPECT_EQ(temporary_state_path("/data/state.json"), std::filesystem::path("/data/state.json.tmp"));
    EXPECT_EQ(temporary_state_path("state.json"), std::filesystem::path("state.json.tmp"));
}

class SimulatedAtomicWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        files.put_directory("/data");
        files.put_file(state_path, "old state");
    }

    MemoryFileOperations files;
    const std::filesystem::path state_path = "/data/state.json";
};

TEST_F(SimulatedAtomicWrite, PublishesTheNewBytesPrivately)
{
    ASSERT_TRUE(write_state_file_atomically(files, state_path, bytes_of("new state")));
    EXPECT_EQ(files.file(state_path), "new state");
    EXPECT_EQ(files.file_mode(state_path), 0600u);
    EXPECT_FALSE(files.file("/data/state.json.tmp")) << "the temporary file is what got renamed";
    EXPECT_EQ(files.calls(FileOperation::Flush), 1u);
    EXPECT_EQ(files.calls(FileOperation::FlushDirectory), 1u);
}

TEST_F(SimulatedAtomicWrite, ShortWritesAreContinued)
{
    files.limit_write_size(3);
    ASSERT_TRUE(write_state_file_atomically(files, state_path, bytes_of("a longer new state")));
    EXPECT_EQ(files.file(state_path), "a longer new state");
    EXPECT_EQ(files.calls(FileOperation::Write), 6u);
}

// Every failure before the rename leaves state.json as it was, with the texts the state file
// reports.
TEST_F(SimulatedAtomicWrite, FailuresLeaveTheOldFile)
{
    struct Case {
        const char* reason;
        FileOperation operation;
        std::string expected;
    };
    const Case cases[] = {
        { "the temporary file cannot be created", FileOperation::Open,
            "could not open temporary Velmora state: Input/output error" },
        { "a write fails", FileOperation::Write, "could not write Velmora state: Input/output error" },
        { "the flush to the disk fails", FileOperation::Flush,
            "could not flush Velmora state: Input/output error" },
        { "the rename fails, reported with the system's own text", FileOperation::Rename,
            "Input/output error" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        files.clear_failures();
        files.fail(row.operation);
        auto written = write_state_file_atomically(files, state_path, bytes_of("new state"));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().chain_text(), row.expected);
        EXPECT_EQ(files.file(state_path), "old state");
    }
    files.clear_failures();
    ASSERT_TRUE(write_state_file_atomically(files, state_path, bytes_of("new state")))
        << "a leftover temporary file is reused";
    EXPECT_EQ(files.file(state_path), "new state");
}

TEST_F(SimulatedAtomicWrite, AWriteThatAcceptsNothingIsAnError)
{
    files.limit_write_size(0);
    auto written = write_state_file_atomically(files, state_path, bytes_of("new state"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().chain_text(), "could not write Velmora state: failed to write whole buffer");
    EXPECT_EQ(files.file(state_path), "old state");
}

// Once the rename is done the new file is in place; a failed directory flush must not be
// reported as a failed save, which would tell the caller the old state is still there.
TEST_F(SimulatedAtomicWrite, ADirectoryFlushFailureIsNotAFailedSave)
{
    CapturedLog log;
    files.fail(FileOperation::FlushDirectory);
    EXPECT_TRUE(write_state_file_atomically(files, state_path, bytes_of("new state")));
    EXPECT_EQ(files.file(state_path), "new state");
    EXPECT_EQ(log.count_containing("could not be flushed: Input/output error"), 1u);
}

TEST(PosixAtomicWrite, WritesAPrivateFileAndReusesALeftoverTemporary)
{
    TemporaryDirectory directory;
    const auto state_path = directory.path() / "state.json";
    const auto temporary = directory.path() / "state.json.tmp";
    {
        std::ofstream leftover(temporary);
        leftover << "half a state from a crashed save, longer than the new one";
    }
    std::filesystem::permissions(temporary, std::filesystem::perms(0644));

    auto files = platform::make_system_file_operations();
    ASSERT_TRUE(write_state_file_atomically(*files, state_path, bytes_of("new state")));
    EXPECT_EQ(read_text(state_path), "new state");
    EXPECT_EQ(testing::permissions_of(state_path), std::filesystem::perms(0600));
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// Real failures staged without permissions (tests run as root): a directory where a file must go.
TEST(PosixAtomicWrite, RealFailuresLeaveTheOldFile)
{
    TemporaryDirectory directory;
    auto files = platform::make_system_file_operations();
    {
        const auto state_path = directory.path() / "open" / "state.json";
        std::filesystem::create_directories(state_path.parent_path() / "state.json.tmp");
        auto written = write_state_file_atomically(*files, state_path, bytes_of("new"));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().chain_text(), "could not open temporary Velmora state: Is a directory");
    }
    {
        const auto state_path = directory.path() / "rename" / "state.json";
        std::filesystem::create_directories(state_path / "occupied");
        auto written = write_state_file_atomically(*files, state_path, bytes_of("new"));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().chain_text(), "Is a directory");
        EXPECT_TRUE(std::filesystem::is_directory(state_path / "occupied"));
    }
}

} // namespace
} // namespace velmora::model
