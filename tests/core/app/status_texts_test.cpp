// The notice and the relay status: what they store and when they emit the snapshot.

#include "core/status_texts.hpp"
#include "core/support/core_harness.hpp"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

class StatusTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = harness.start();
        ASSERT_TRUE(started) << started.error().chain_text();
        core = started->core;
    }
    std::size_t snapshots() const { return harness.recording.shell->event_count("velmora://snapshot"); }
    std::optional<std::string> notice() const { return core->leases().runtime().copy().last_error; }

    CoreHarness harness;
    std::shared_ptr<core::AppCore> core;
};

TEST_F(StatusTexts, SettingTheSameNoticeTwiceEmitsTwice)
{
    core::set_last_error_str(*core, "Remote view stopped: link closed");
    core::set_last_error(*core, "Remote view stopped: link closed");
    EXPECT_EQ(snapshots(), 2u);
    EXPECT_EQ(notice(), "Remote view stopped: link closed");
    auto events = harness.recording.shell->events();
    EXPECT_NE(
        events.back().payload.find("\"lastError\":\"Remote view stopped: link closed\""), std::string::npos);
}

TEST_F(StatusTexts, ClearingByPrefix)
{
    struct Row {
        const char* reason;
        std::optional<std::string> notice;
        std::string prefix;
        bool cleared;
    };
    const Row rows[] = {
        { "own kind", "Input returned to this computer: desk could not be reached (timeout)",
            "Input returned to this computer:", true },
        { "another kind stays", "Remote view stopped: link closed",
            "Input returned to this computer:", false },
        { "notice equal to the prefix",
            "Remote media command was rejected:", "Remote media command was rejected:", true },
        { "notice shorter than the prefix", "Remote media", "Remote media command was rejected:", false },
        { "no notice", std::nullopt, "Keyboard and mouse sharing could not start:", false },
    };
    for (const Row& row : rows) {
        core->leases().runtime().with_write(
            [&](core::RuntimeState& state) { state.last_error = row.notice; });
        std::size_t before = snapshots();
        core::clear_last_error_with_prefix(*core, row.prefix);
        EXPECT_EQ(snapshots() - before, row.cleared ? 1u : 0u) << row.reason;
        EXPECT_EQ(notice(), row.cleared ? std::nullopt : row.notice) << row.reason;
    }
}

TEST_F(StatusTexts, RelayStatusEmitsOnlyOnChange)
{
    using model::RelayStatus;
    struct Row {
        const char* reason;
        RelayStatus status;
        std::optional<std::string> error;
        bool emits;
    };
    const Row rows[] = {
        { "as created", RelayStatus::Disabled, std::nullopt, false },
        { "new code", RelayStatus::Connecting, std::nullopt, true },
        { "same again", RelayStatus::Connecting, std::nullopt, false },
        { "error with a text", RelayStatus::Error, "could not reach the Internet relay", true },
        { "same code, new text", RelayStatus::Error, "relay closed the session", true },
        { "same code and text", RelayStatus::Error, "relay closed the session", false },
        { "text only goes", RelayStatus::Error, std::nullopt, true },
        { "connected", RelayStatus::Connected, std::nullopt, true },
    };
    for (const Row& row : rows) {
        std::size_t before = snapshots();
        core::set_relay_status(core->relay(), *core, row.status, row.error);
        EXPECT_EQ(snapshots() - before, row.emits ? 1u : 0u) << row.reason;
        auto stored = core->relay().status.copy();
        EXPECT_EQ(stored.status, row.status) << row.reason;
        EXPECT_EQ(stored.error, row.error) << row.reason;
    }
}

} // namespace
} // namespace velmora::testing
