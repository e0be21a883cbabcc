#include "base/log_capture.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/clipboard_watcher.hpp"
#include "fake_clipboard_core.hpp"
#include "platform/sim/sim_clipboard.hpp"

#include <gtest/gtest.h>

namespace velmora::clipboard {
namespace {

using namespace std::chrono_literals;
using testing::FakeClipboardCore;

platform::ClipboardContent text(std::string value)
{
    platform::ClipboardContent content;
    content.text = std::move(value);
    return content;
}

// The watcher thread over a simulated clipboard, stopped and joined at the end.
struct RunningWatcher {
    std::shared_ptr<FakeClipboardCore> core = std::make_shared<FakeClipboardCore>();
    std::shared_ptr<platform::SimClipboard> clipboard = std::make_shared<platform::SimClipboard>();
    std::shared_ptr<async::StopFlag> stop = std::make_shared<async::StopFlag>();
    std::optional<async::ProgramThread> thread;

    void start()
    {
        auto started = start_clipboard_watcher(core, clipboard, stop);
        ASSERT_TRUE(started) << started.error().chain_text();
        thread.emplace(std::move(*started));
        ASSERT_TRUE(clipboard->wait_listening(5s)) << "the watcher did not start listening";
    }
    ~RunningWatcher()
    {
        stop->request_stop();
        if (thread) thread->join();
    }
    // Another program copies and the watcher has handled the change.
    void copy(platform::ClipboardContent content)
    {
        clipboard->copy_from_other_program(std::move(content));
        ASSERT_TRUE(clipboard->wait_notifications_taken(5s)) << "the watcher did not handle the change";
    }
};

TEST(ClipboardWatcher, SendsANewCopyOnceAndStoresItsFingerprint)
{
    RunningWatcher watcher;
    watcher.start();
    watcher.copy(text("first"));
    watcher.copy(text("first"));
    ASSERT_EQ(watcher.core->delivery_count(), 1u);
    const auto& delivery = watcher.core->deliveries.front();
    EXPECT_EQ(delivery.bundle.text, "first");
    EXPECT_EQ(delivery.bundle.origin_device_id, watcher.core->own_device_id());
    EXPECT_EQ(delivery.fingerprint, fingerprint_clipboard_bundle(delivery.bundle));
    EXPECT_EQ(watcher.core->fingerprint(), delivery.fingerprint);

    watcher.copy(text("second"));
    EXPECT_EQ(watcher.core->delivery_count(), 2u);
}

TEST(ClipboardWatcher, GatesSendNothingAndLeaveTheFingerprintAlone)
{
    struct Case {
        const char* reason;
        std::function<void(FakeClipboardCore&)> setup;
    };
    const std::vector<Case> cases {
        { "clipboard sharing off", [](FakeClipboardCore& core) { core.settings.clipboardEnabled = false; } },
        // The core also reports paused while the system permissions are incomplete.
        { "sharing paused", [](FakeClipboardCore& core) { core.settings.sharingPaused = true; } },
        { "no group", [](FakeClipboardCore& core) { core.in_group = false; } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        RunningWatcher watcher;
        test.setup(*watcher.core);
        watcher.start();
        watcher.copy(text("anything"));
        EXPECT_EQ(watcher.core->delivery_count(), 0u);
        EXPECT_FALSE(watcher.core->fingerprint());
    }
}

TEST(ClipboardWatcher, ChangesWhileAnApplyHoldsTheLockAreDropped)
{
    RunningWatcher watcher;
    watcher.start();
    {
        std::lock_guard apply(watcher.core->clipboard_apply_lock());
        watcher.copy(text("written by an apply"));
    }
    EXPECT_EQ(watcher.core->delivery_count(), 0u);
    EXPECT_FALSE(watcher.core->fingerprint());
}

TEST(ClipboardWatcher, UnreadableContentSendsNothingAndLogsOnlyTheChange)
{
    CapturedLog log;
    RunningWatcher watcher;
    watcher.start();
    watcher.copy({});
    EXPECT_EQ(watcher.core->delivery_count(), 0u);
    EXPECT_TRUE(log.contains("local clipboard change detected"));
    EXPECT_FALSE(log.contains("queued"));
}

TEST(ClipboardWatcher, AReaderThatCannotBeCreatedEndsTheWatcherWithTheNotice)
{
    RunningWatcher watcher;
    watcher.clipboard->fail_open_reader(Error::from_text("no clipboard").context("could not open"));
    auto started = start_clipboard_watcher(watcher.core, watcher.clipboard, watcher.stop);
    ASSERT_TRUE(started);
    watcher.thread.emplace(std::move(*started));
    ASSERT_TRUE(watcher.core->wait_last_error(5s)) << "no notice came";
    watcher.thread->join();
    watcher.thread.reset();
    EXPECT_EQ(
        watcher.core->last_errors.front(), "Clipboard sharing could not start: could not open: no clipboard");
}

TEST(ClipboardWatcher, DoesNothingOnceTheCoreIsGone)
{
    platform::SimClipboard clipboard;
    clipboard.copy_from_other_program(text("x"));
    auto reader = clipboard.open_reader();
    ASSERT_TRUE(reader);
    std::weak_ptr<ClipboardCore> gone;
    {
        auto core = std::make_shared<FakeClipboardCore>();
        gone = core;
    }
    on_clipboard_change(**reader, gone);
}

} // namespace
} // namespace velmora::clipboard
