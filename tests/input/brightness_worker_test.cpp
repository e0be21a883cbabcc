// The brightness worker over the simulated control: failures become the notice, a success
// clears only that notice, and the worker's thread ends at the exit it is given.
#include "core/status_texts.hpp"
#include "input/brightness/brightness_worker.hpp"
#include "input_test_support.hpp"
#include "platform/sim/sim_brightness.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using testing::GroupedCore;

struct BrightnessWorkerTest : ::testing::Test {
    void queue_step(std::string monitor, bool up)
    {
        std::lock_guard lock(queue.mutex);
        queue.waiting.push_back(BrightnessRequest { std::move(monitor), up });
    }
    std::optional<std::string> notice() { return node.core->leases().runtime().read()->last_error; }

    GroupedCore node { {} };
    BrightnessQueue queue;
    platform::sim::SimBrightness control;
};

TEST_F(BrightnessWorkerTest, ARejectedStepIsShownAndTheNextSuccessClearsIt)
{
    control.set_monitor("DP-1", { 0, 55, 100 });
    queue_step("HDMI-1", true);
    apply_waiting_brightness(node.core->reports(), queue, control);
    EXPECT_EQ(notice(),
        "Remote brightness control was rejected: the selected display does not expose DDC brightness "
        "control");

    const auto snapshots = node.harness.recording.shell->event_count(model::snapshot_event);
    queue_step("DP-1", true);
    queue_step("DP-1", true);
    apply_waiting_brightness(node.core->reports(), queue, control);
    EXPECT_FALSE(notice());
    EXPECT_EQ(control.monitor("DP-1")->current, 75u) << "both waiting steps applied, in order";
    EXPECT_GT(node.harness.recording.shell->event_count(model::snapshot_event), snapshots);
}

TEST_F(BrightnessWorkerTest, ASuccessLeavesAnotherNoticeAlone)
{
    control.set_monitor("DP-1", { 0, 55, 100 });
    core::set_last_error_str(*node.core, "Input returned to this computer: Bench could not be reached (x)");
    queue_step("DP-1", false);
    apply_waiting_brightness(node.core->reports(), queue, control);
    EXPECT_EQ(notice(), "Input returned to this computer: Bench could not be reached (x)");
    EXPECT_EQ(control.monitor("DP-1")->current, 45u);
}

TEST_F(BrightnessWorkerTest, TheWorkerAppliesEachWakeUpAndAtItsExitClosesTheWakeChannel)
{
    control.set_monitor("DP-1", { 0, 55, 100 });
    async::StopFlag exit;
    std::thread worker([&] {
        // The exit interrupts the wait, as the input service registers it.
        const auto woken = exit.on_stop([&] { queue.wake.interrupt(); });
        run_brightness_worker(exit, node.core->reports(), queue, control);
    });
    queue_step("DP-1", true);
    EXPECT_TRUE(queue.wake.send(true));
    EXPECT_TRUE(velmora::testing::eventually([&] { return control.monitor("DP-1")->current == 65u; }, 10s));
    exit.request_stop();
    worker.join();
    EXPECT_TRUE(queue.wake.closed());
    EXPECT_FALSE(queue.wake.send(true)) << "a producer learns that the worker is gone";
    EXPECT_FALSE(node.core->is_exiting()) << "the worker's exit is the one it was given";
}

} // namespace
} // namespace velmora::input
