#include "base/log_capture.hpp"
#include "clipboard/apply_clipboard.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/clipboard_watcher.hpp"
#include "clipboard/png_image.hpp"
#include "fake_clipboard_core.hpp"
#include "platform/sim/sim_clipboard.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <zlib.h>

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

void append_chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    auto put32 = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    const std::size_t typed_at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(crc32(0, png.data() + typed_at, static_cast<uInt>(data.size() + 4))));
}

// A real, complete RGBA PNG of `side` x `side` black pixels, compressed row by row so that the
// test never holds the picture itself: 16384 x 16384 is 1 GiB of pixels in about 1 MB.
std::vector<std::uint8_t> black_square_png(std::uint32_t side)
{
    std::vector<std::uint8_t> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    std::vector<std::uint8_t> header;
    for (std::uint32_t value : { side, side })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(value >> shift));
    header.insert(header.end(), { 8, 6, 0, 0, 0 }); // 8 bits, RGBA, deflate, no filter, no interlace
    append_chunk(png, "IHDR", header);

    z_stream stream {};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    const std::vector<std::uint8_t> row(1 + std::size_t { side } * 4, 0); // filter byte, pixels
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (std::uint32_t y = 0; y <= side; ++y) {
        const bool last = y == side;
        stream.next_in = last ? nullptr : const_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status = Z_OK;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.insert(
                compressed.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0 && status != Z_STREAM_END);
    }
    deflateEnd(&stream);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", {});
    return png;
}

// The resident size's high-water mark since the last reset, in MiB.
double peak_resident_mib()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

void reset_peak_resident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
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

// A picture declaring 16384 x 16384 pixels in about 1 MB: where the system takes PNG as it came
// it is written with no bitmap and no decode, so the apply costs about the bytes received.
TEST(ApplyClipboard, AHugePictureIsWrittenAsItCameWithoutADecode)
{
    const auto png = black_square_png(16384);
    FakeClipboardCore core;
    platform::SimClipboard clipboard;
    const auto bundle = received(std::nullopt, {}, png);
    reset_peak_resident();
    const double before = peak_resident_mib();
    ASSERT_TRUE(apply_clipboard_bundle(core, clipboard, bundle));
    const double peak = peak_resident_mib();
    std::printf("picture of 16384 x 16384 pixels in %zu bytes: peak resident %.1f MiB, %.1f MiB above the "
                "start of the apply\n",
        png.size(), peak, peak - before);
    EXPECT_EQ(clipboard.content().png, png);
    EXPECT_FALSE(clipboard.last_bitmap_size());
    EXPECT_LT(peak - before, 300.0);
}

// Where a bitmap is needed, the decode is bounded by its pixel budget with a clear error, and
// the refusal leaves the clipboard and the echo guard as they were.
TEST(ApplyClipboard, WhereABitmapIsNeededTheDecodeIsBoundedByAPixelBudget)
{
    FakeClipboardCore core;
    platform::SimClipboard clipboard;
    clipboard.want_bitmaps(true);
    ASSERT_TRUE(apply_clipboard_bundle(core, clipboard, received(std::nullopt, {}, small_png())));
    EXPECT_EQ(clipboard.last_bitmap_size(), (std::pair<std::uint32_t, std::uint32_t> { 2, 1 }));

    clipboard.copy_from_other_program({ "before", {}, {}, {}, {} });
    core.set_fingerprint("previous");
    const auto writes = clipboard.write_count();
    ClipboardConfig config;
    config.max_decode_pixels = 64 * 64;
    auto applied = apply_clipboard_bundle(core, clipboard, received("t", {}, black_square_png(65)), config);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().chain_text(),
        "the received image could not be used: the PNG picture of 65 x 65 pixels is beyond the decode budget "
        "of 4096 pixels");
    EXPECT_EQ(clipboard.write_count(), writes);
    EXPECT_EQ(clipboard.content().text, "before");
    EXPECT_EQ(core.fingerprint(), "previous");
    // Within the budget the same kind of picture is decoded.
    ASSERT_TRUE(apply_clipboard_bundle(core, clipboard, received("t", {}, black_square_png(64)), config));
    EXPECT_EQ(clipboard.last_bitmap_size(), (std::pair<std::uint32_t, std::uint32_t> { 64, 64 }));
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
