// The X11 clipboard against a private Xvfb, with xclip as the other program on the desktop.
#include "clipboard/apply_clipboard.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/clipboard_watcher.hpp"
#include "clipboard/png_image.hpp"
#include "fake_clipboard_core.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "support/child_program.hpp"
#include "support/private_display.hpp"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <thread>
// Last: Xlib's macros (None, Bool) would clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velmora::clipboard {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardFormat;
using testing::FakeClipboardCore;
using velmora::testing::BackgroundProgram;
using velmora::testing::run_program;

velmora::testing::PrivateDisplay& xvfb()
{
    static velmora::testing::PrivateDisplay server("1280x800x24");
    return server;
}

#define REQUIRE_DESKTOP()                                                                                    \
    do {                                                                                                     \
        if (!xvfb().ready()) GTEST_SKIP() << "no private X server: " << xvfb().problem;                      \
        if (!velmora::testing::have_program("xclip")) GTEST_SKIP() << "xclip is not installed";              \
    } while (false)

platform::X11ClipboardConfig config()
{
    platform::X11ClipboardConfig config;
    config.display_name = xvfb().display();
    return config;
}

std::string as_text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> noise_png(std::uint32_t width, std::uint32_t height)
{
    platform::RgbaImage image { width, height,
        std::vector<std::uint8_t>(std::size_t { width } * height * 4) };
    std::mt19937 random(7);
    for (auto& byte : image.rgba)
        byte = static_cast<std::uint8_t>(random());
    auto png = encode_png(image);
    EXPECT_TRUE(png);
    return *png;
}

// xclip owning CLIPBOARD with `data` as `target`, until dropped.
BackgroundProgram xclip_copy(const std::string& target, std::string_view data)
{
    return BackgroundProgram(
        { "xclip", "-selection", "clipboard", "-t", target, "-i", "-quiet" }, xvfb().display(), data);
}

std::string xclip_paste(const std::string& target)
{
    auto result
        = run_program({ "xclip", "-selection", "clipboard", "-t", target, "-o" }, xvfb().display(), "", 60s);
    EXPECT_EQ(result.exit_code, 0) << "xclip -o -t " << target << " failed or did not end";
    return result.output;
}

// Reads until the clipboard offers `format` (another program's copy takes a moment).
std::optional<protocol::ClipboardBundle> read_once_offered(
    platform::ClipboardReader& reader, ClipboardFormat format)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto formats = reader.available_formats();
        if (formats && std::ranges::count(*formats, format) > 0)
            return read_clipboard_bundle(reader, "origin");
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

TEST(X11Clipboard, CopiesByAnotherProgramAreReadIntoBundles)
{
    REQUIRE_DESKTOP();
    const auto png = noise_png(40, 30);
    struct Case {
        const char* target;
        ClipboardFormat format;
        std::string data;
    };
    const std::vector<Case> cases {
        { "UTF8_STRING", ClipboardFormat::Text, "copied text, grüße" },
        { "text/html", ClipboardFormat::Html, "<meta charset=\"utf-8\"><b>bold</b>" },
        { "text/rtf", ClipboardFormat::Rtf, "{\\rtf1\\ansi rich}" },
        { "application/rtf", ClipboardFormat::Rtf, "{\\rtf1\\ansi other}" },
        { "image/png", ClipboardFormat::Png, as_text(png) },
        // Larger than xclip sends in one piece: arrives over INCR.
        { "UTF8_STRING", ClipboardFormat::Text, std::string(3 * 1024 * 1024, 'z') },
    };
    auto clipboard = platform::make_x11_clipboard(config());
    ASSERT_TRUE(clipboard) << clipboard.error().chain_text();
    auto reader = (*clipboard)->open_reader();
    ASSERT_TRUE(reader) << reader.error().chain_text();
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.target) + " of " + std::to_string(test.data.size()) + " bytes");
        auto owner = xclip_copy(test.target, test.data);
        auto bundle = read_once_offered(**reader, test.format);
        ASSERT_TRUE(bundle) << "nothing was read";
        protocol::ClipboardBundle expected;
        switch (test.format) {
        case ClipboardFormat::Text:
            expected.text = test.data;
            break;
        case ClipboardFormat::Html:
            expected.html = test.data;
            break;
        case ClipboardFormat::Rtf:
            expected.rtf = test.data;
            break;
        case ClipboardFormat::Png:
            expected.png = std::vector<std::uint8_t>(test.data.begin(), test.data.end());
            break;
        }
        EXPECT_EQ(clipboard_bundle_formats(*bundle), clipboard_bundle_formats(expected));
        EXPECT_EQ(fingerprint_clipboard_bundle(*bundle), fingerprint_clipboard_bundle(expected));
    }
}

TEST(X11Clipboard, AppliedBundlesArePastedByAnotherProgramInEveryFormat)
{
    REQUIRE_DESKTOP();
    std::shared_ptr<platform::Clipboard> clipboard;
    {
        auto made = platform::make_x11_clipboard(config());
        ASSERT_TRUE(made) << made.error().chain_text();
        clipboard = std::move(*made);
    }
    FakeClipboardCore core;
    protocol::ClipboardBundle bundle;
    bundle.origin_device_id = std::string(testing::sender_id);
    bundle.text = "pasted text, 日本語";
    bundle.html = "<p>pasted</p>";
    bundle.rtf = "{\\rtf1 pasted}";
    bundle.png = noise_png(16, 16);
    auto applied = apply_clipboard_bundle(core, *clipboard, bundle);
    ASSERT_TRUE(applied) << applied.error().chain_text();
    // The re-read went through the selection to our own owner and found the same content.
    EXPECT_EQ(core.fingerprint(), fingerprint_clipboard_bundle(bundle));

    const std::string targets = xclip_paste("TARGETS");
    for (const char* target : { "UTF8_STRING", "text/html", "text/rtf", "application/rtf", "image/png" })
        EXPECT_NE(targets.find(target), std::string::npos) << target << " missing from " << targets;
    EXPECT_EQ(xclip_paste("UTF8_STRING"), *bundle.text);
    EXPECT_EQ(xclip_paste("text/html"), *bundle.html);
    EXPECT_EQ(xclip_paste("text/rtf"), *bundle.rtf);
    EXPECT_EQ(xclip_paste("application/rtf"), *bundle.rtf);
    EXPECT_EQ(xclip_paste("image/png"), as_text(*bundle.png));
}

TEST(X11Clipboard, ATwentyMegabytePngIsPastedOverIncr)
{
    REQUIRE_DESKTOP();
    auto clipboard = platform::make_x11_clipboard(config());
    ASSERT_TRUE(clipboard) << clipboard.error().chain_text();
    FakeClipboardCore core;
    protocol::ClipboardBundle bundle;
    bundle.origin_device_id = std::string(testing::sender_id);
    // Noise does not compress: 2300 x 2200 RGBA comes to a little over 20 MB of PNG.
    bundle.png = noise_png(2300, 2200);
    ASSERT_GT(bundle.png->size(), 20'000'000u);
    auto applied = apply_clipboard_bundle(core, **clipboard, bundle);
    ASSERT_TRUE(applied) << applied.error().chain_text();
    const std::string pasted = xclip_paste("image/png");
    ASSERT_EQ(pasted.size(), bundle.png->size());
    EXPECT_TRUE(pasted == as_text(*bundle.png));
}

TEST(X11Clipboard, OurOwnApplyIsNotSentBackButTheNextCopyIs)
{
    REQUIRE_DESKTOP();
    std::shared_ptr<platform::Clipboard> clipboard;
    {
        auto made = platform::make_x11_clipboard(config());
        ASSERT_TRUE(made) << made.error().chain_text();
        clipboard = std::move(*made);
    }
    auto core = std::make_shared<FakeClipboardCore>();
    auto stop = std::make_shared<async::StopFlag>();
    auto thread = start_clipboard_watcher(core, clipboard, stop);
    ASSERT_TRUE(thread);
    // The thread starts listening a moment after it starts: copy until a copy is reported.
    for (int attempt = 0; attempt < 100 && core->delivery_count() == 0; ++attempt) {
        auto first = xclip_copy("UTF8_STRING", "before the applies " + std::to_string(attempt));
        (void)core->wait_deliveries(1, 200ms);
    }
    ASSERT_GT(core->delivery_count(), 0u) << "the watcher did not report a copy";
    for (int round = 0; round < 5; ++round) {
        protocol::ClipboardBundle bundle;
        bundle.origin_device_id = std::string(testing::sender_id);
        bundle.text = "applied " + std::to_string(round);
        ASSERT_TRUE(apply_clipboard_bundle(*core, *clipboard, bundle));
    }
    // Notifications come in order, so once this copy is reported every apply before it was seen.
    auto marker = xclip_copy("UTF8_STRING", "marker");
    ASSERT_TRUE(core->wait_delivery_of("marker", 10s)) << "the marker copy was not reported";
    stop->request_stop();
    thread->join();
    std::lock_guard lock(core->m_mutex);
    EXPECT_EQ(core->deliveries.back().bundle.text, "marker");
    for (const auto& delivery : core->deliveries)
        EXPECT_FALSE(delivery.bundle.text.value_or("").starts_with("applied"))
            << delivery.bundle.text.value_or("") << " was sent back";
}

// A client that owns CLIPBOARD and misbehaves: never answers, or starts an INCR transfer of
// UTF8_STRING and never sends a chunk.
class BadOwner {
public:
    enum class Kind { Silent, StalledIncr };

    BadOwner(Kind kind)
        : m_kind(kind)
    {
        m_display = XOpenDisplay(xvfb().display().c_str());
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }
    ~BadOwner()
    {
        m_stop = true;
        m_thread.join();
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

private:
    void serve()
    {
        const Atom targets = XInternAtom(m_display, "TARGETS", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        const Atom incr = XInternAtom(m_display, "INCR", False);
        while (!m_stop) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != SelectionRequest || m_kind == Kind::Silent) continue;
                const auto& request = event.xselectionrequest;
                if (request.target == targets) {
                    Atom offered[] = { targets, utf8 };
                    XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(offered), 2);
                } else {
                    long size = 1'000'000;
                    XChangeProperty(m_display, request.requestor, request.property, incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
                }
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.property = request.property;
                reply.xselection.time = request.time;
                XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
                XFlush(m_display);
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    Kind m_kind;
    Display* m_display = nullptr;
    Window m_window = None;
    Atom m_clipboard = None;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

TEST(X11Clipboard, OwnersThatStopAnsweringFailTheReadWithinItsBound)
{
    REQUIRE_DESKTOP();
    auto settings = config();
    settings.reply_timeout = 300ms;
    settings.incr_chunk_timeout = 300ms;
    auto clipboard = platform::make_x11_clipboard(settings);
    ASSERT_TRUE(clipboard) << clipboard.error().chain_text();
    for (auto kind : { BadOwner::Kind::Silent, BadOwner::Kind::StalledIncr }) {
        SCOPED_TRACE(kind == BadOwner::Kind::Silent ? "silent owner" : "stalled INCR");
        BadOwner owner(kind);
        auto reader = (*clipboard)->open_reader();
        ASSERT_TRUE(reader);
        auto read = std::async(std::launch::async, [&] { return read_clipboard_bundle(**reader, "origin"); });
        ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "the read did not give up";
        EXPECT_FALSE(read.get());
        if (kind == BadOwner::Kind::StalledIncr) {
            auto formats = (*reader)->available_formats();
            ASSERT_TRUE(formats);
            EXPECT_EQ(*formats, std::vector<ClipboardFormat> { ClipboardFormat::Text });
            auto text = (*reader)->read(ClipboardFormat::Text);
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().message(), "the clipboard owner stopped sending data");
        }
    }
    // The next owner is read as usual.
    auto owner = xclip_copy("UTF8_STRING", "healthy again");
    auto reader = (*clipboard)->open_reader();
    ASSERT_TRUE(reader);
    auto bundle = read_once_offered(**reader, ClipboardFormat::Text);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->text, "healthy again");
}

} // namespace
} // namespace velmora::clipboard
