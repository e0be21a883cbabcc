#include "base/log_capture.hpp"
#include "clipboard/apply_clipboard.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/clipboard_watcher.hpp"
#include "clipboard/png_image.hpp"
#include "fake_clipboard_core.hpp"
#include "platform/sim/sim_clipboard.hpp"

#include <gtest/gtest.h>

namespace velmora::clipboard {
namespace {

using namespace std::chrono_literals;
using testing::FakeClipboardCore;
using testing::sender_id;

protocol::ClipboardBundle received(std::optional<std::string> text, std::optional<std::string> html = {},
    std::optional<std::vector<std::uint8_t>> png = {})
{
    protocol::ClipboardBundle bundle;
    bundle.id = "0b7f8e2c-6c1e-4d7a-9f55-3f1c2a9d4e10";
    bundle.origin_device_id = std::string(sender_id);
    bundle.created_at_ms = 1;
    bundle.text = std::move(text);
    bundle.html = std::move(html);
    bundle.png = std::move(png);
    return bundle;
}

std::vector<std::uint8_t> small_png()
{
    auto png = encode_png(platform::RgbaImage { 2, 1, { 1, 2, 3, 255, 4, 5, 6, 255 } });
    EXPECT_TRUE(png);
    return *png;
}

TEST(ApplyClipboard, WritesEveryFormatStoresTheFingerprintPulsesAndEmits)
{
    CapturedLog log;
    FakeClipboardCore core;
    platform::SimClipboard clipboard;
    const auto bundle = received("hi", "<b>hi</b>", small_png());
    ASSERT_TRUE(apply_clipboard_bundle(core, clipboard, bundle));

    const auto content = clipboard.content();
    EXPECT_EQ(content.text, "hi");
    EXPECT_EQ(content.html, "<b>hi</b>");
    EXPECT_EQ(content.png, bundle.png);
    EXPECT_EQ(core.fingerprint(), fingerprint_clipboard_bundle(bundle));
    ASSERT_EQ(core.pulses.size(), 1u);
    EXPECT_EQ(core.pulses[0].originName, "Desk B");
    EXPECT_EQ(core.pulses[0].direction, model::ScreenEdge::TopRight);
    EXPECT_EQ(core.pulses[0].formats, (std::vector<std::string> { "text/plain", "text/html", "image/png" }));
    EXPECT_EQ(core.snapshots, 1);
    EXPECT_TRUE(log.contains("Incoming clipboard applied; requesting edge pulse from TopRight"));
}

TEST(ApplyClipboard, DoesNothingWhenOffPausedOrAlreadyPresent)
{
    struct Case {
        const char* reason;
        std::function<void(FakeClipboardCore&)> setup;
    };
    const auto bundle = received("same");
    const std::vector<Case> cases {
        { "clipboard sharing off", [](FakeClipboardCore& core) { core.settings.clipboardEnabled = false; } },
        { "sharing paused", [](FakeClipboardCore& core) { core.settings.sharingPaused = true; } },
        { "content already present",
            [&](FakeClipboardCore& core) { core.set_fingerprint(fingerprint_clipboard_bundle(bundle)); } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        FakeClipboardCore core;
        platform::SimClipboard clipboard;
        test.setup(core);
        const auto before = core.fingerprint();
        ASSERT_TRUE(apply_clipboard_bundle(core, clipboard, bundle));
        EXPECT_EQ(clipboard.write_count(), 0u);
        EXPECT_EQ(core.fingerprint(), before);
        EXPECT_TRUE(core.pulses.empty());
        EXPECT_EQ(core.snapshots, 0);
    }
}

TEST(ApplyClipboard, AFailureBeforeOrDuringTheWriteRestoresThePreviousFingerprint)
{
    struct Case {
        const char* reason;
        protocol::ClipboardBundle bundle;
        std::optional<Error> write_failure;
    };
    const std::vector<Case> cases {
        { "PNG that does not decode",
            received("t", {}, std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G', 1, 2 }), {} },
        { "the clipboard refuses the write", received("t"), Error::from_text("clipboard busy") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        FakeClipboardCore core;
        platform::SimClipboard clipboard;
        clipboard.copy_from_other_program({ "before", {}, {}, {}, {} });
        clipboard.fail_writes(test.write_failure);
        core.set_fingerprint("previous");
        EXPECT_FALSE(apply_clipboard_bundle(core, clipboard, test.bundle));
        EXPECT_EQ(clipboard.content().text, "before");
        EXPECT_EQ(clipboard.write_count(), 0u);
        EXPECT_EQ(core.fingerprint(), "previous");
        EXPECT_TRUE(core.pulses.empty());
        EXPECT_EQ(core.snapshots, 0);
        // The lock was let go: a later apply of a good bundle goes through.
        clipboard.fail_writes(std::nullopt);
        EXPECT_TRUE(apply_clipboard_bundle(core, clipboard, received("after")));
    }
}

TEST(ApplyClipboard, ASenderOutsideTheGroupFailsAfterTheWriteWithoutPulse)
{
    FakeClipboardCore core;
    core.members.clear();
    platform::SimClipboard clipboard;
    const auto bundle = received("from a stranger");
    auto applied = apply_clipboard_bundle(core, clipboard, bundle);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "clipboard sender is not in this group");
    EXPECT_EQ(clipboard.content().text, "from a stranger");
    EXPECT_EQ(core.fingerprint(), fingerprint_clipboard_bundle(bundle));
    EXPECT_TRUE(core.pulses.empty());
    EXPECT_EQ(core.snapshots, 0);
}

TEST(ApplyClipboard, WithoutThePulseSettingOnlyTheSnapshotFollows)
{
    FakeClipboardCore core;
    core.settings.showClipboardPulse = false;
    platform::SimClipboard clipboard;
    ASSERT_TRUE(apply_clipboard_bundle(core, clipboard, received("quiet")));
    EXPECT_TRUE(core.pulses.empty());
    EXPECT_EQ(core.snapshots, 1);
}

TEST(ApplyClipboard, ABundleWithoutFormatsKeepsTheClipboardAndStoresWhatItHolds)
{
    FakeClipboardCore core;
    platform::SimClipboard clipboard;
    clipboard.copy_from_other_program({ "already here", {}, {}, {}, {} });
    ASSERT_TRUE(apply_clipboard_bundle(core, clipboard, received(std::nullopt)));
    EXPECT_EQ(clipboard.write_count(), 0u);
    EXPECT_EQ(core.fingerprint(), fingerprint_clipboard_bundle(received("already here")));
    EXPECT_EQ(core.snapshots, 1);
}

TEST(ApplyClipboard, OurOwnWriteIsNotSentBack)
{
    auto core = std::make_shared<FakeClipboardCore>();
    auto clipboard = std::make_shared<platform::SimClipboard>();
    auto stop = std::make_shared<async::StopFlag>();
    auto thread = start_clipboard_watcher(core, clipboard, stop);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(clipboard->wait_listening(5s)) << "the watcher did not start listening";
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(apply_clipboard_bundle(*core, *clipboard, received("received " + std::to_string(round))));
        ASSERT_TRUE(clipboard->wait_notifications_taken(5s)) << "the watcher did not handle the write";
    }
    EXPECT_EQ(core->delivery_count(), 0u);
    // A real local copy afterwards still goes out.
    clipboard->copy_from_other_program({ "typed here", {}, {}, {}, {} });
    EXPECT_TRUE(core->wait_deliveries(1, 5s)) << "the local copy was not sent";
    stop->request_stop();
    thread->join();
}

} // namespace
} // namespace velmora::clipboard
