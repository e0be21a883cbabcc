// The clipboard backend against wine's clipboard: every format written, read back and as
// another program sees it, and the listener's notifications.

#include "platform/win32/win32_clipboard.hpp"
#include "platform/win32/win32_clipboard_image.hpp"
#include "platform/win32/win32_message_window.hpp"
#include "support/dib_builder.hpp"

#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <windows.h>

namespace velmora::platform {
namespace {

std::string text_of(const ClipboardBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

RgbaImage two_by_two()
{
    return { 2, 2, { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255 } };
}

// Another program's view: the raw bytes of one entry.
std::vector<std::uint8_t> raw_entry(UINT format)
{
    std::vector<std::uint8_t> bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    if (HANDLE handle = GetClipboardData(format); handle != nullptr) {
        const auto* data = static_cast<const std::uint8_t*>(GlobalLock(handle));
        if (data != nullptr) bytes.assign(data, data + GlobalSize(handle));
        GlobalUnlock(handle);
    }
    CloseClipboard();
    return bytes;
}

// Another program putting one entry on the clipboard alone.
void put_raw(UINT format, const std::vector<std::uint8_t>& bytes)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    EXPECT_NE(SetClipboardData(format, memory), nullptr);
    CloseClipboard();
}

std::unique_ptr<Clipboard> clipboard()
{
    auto made = make_win32_clipboard();
    EXPECT_TRUE(made) << made.error().chain_text();
    return made ? std::move(*made) : make_unavailable_clipboard(Error("no clipboard"));
}

TEST(Win32Clipboard, EveryFormatRoundTrips)
{
    auto board = clipboard();
    EXPECT_TRUE(board->wants_bitmap());
    const RgbaImage bitmap = two_by_two();
    const ClipboardBytes png = win32::png_from_rgba(bitmap);
    struct Case {
        const char* name;
        ClipboardContent content;
        std::vector<ClipboardFormat> formats;
    };
    const std::vector<Case> cases {
        { "text", { .text = "Grüße, 日本語 😀" }, { ClipboardFormat::Text } },
        { "html with text", { .text = "bold", .html = "<b>bold</b> ü" },
            { ClipboardFormat::Text, ClipboardFormat::Html } },
        { "rtf", { .rtf = "{\\rtf1\\ansi hello}" }, { ClipboardFormat::Rtf } },
        { "picture", { .png = png, .bitmap = bitmap }, { ClipboardFormat::Png } },
        { "all four", { .text = "t", .html = "<i>h</i>", .rtf = "{\\rtf1 r}", .png = png, .bitmap = bitmap },
            { ClipboardFormat::Text, ClipboardFormat::Html, ClipboardFormat::Rtf, ClipboardFormat::Png } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto written = board->write(test.content);
        ASSERT_TRUE(written) << written.error().chain_text();
        auto reader = board->open_reader();
        ASSERT_TRUE(reader);
        auto formats = (*reader)->available_formats();
        ASSERT_TRUE(formats);
        EXPECT_EQ(*formats, test.formats);
        if (test.content.text) {
            EXPECT_EQ(text_of((*reader)->read(ClipboardFormat::Text).value()), *test.content.text);
        }
        if (test.content.html) {
            EXPECT_EQ(text_of((*reader)->read(ClipboardFormat::Html).value()), *test.content.html);
        }
        if (test.content.rtf) {
            EXPECT_EQ(text_of((*reader)->read(ClipboardFormat::Rtf).value()), *test.content.rtf);
        }
        if (test.content.png) {
            // The PNG goes back as it came; programs that read bitmaps find the picture.
            EXPECT_EQ((*reader)->read(ClipboardFormat::Png).value(), png);
            auto dib = win32::rgba_from_dib(raw_entry(CF_DIB), 1000);
            ASSERT_TRUE(dib) << dib.error().chain_text();
            EXPECT_EQ(*dib, bitmap);
        }
    }
}

TEST(Win32Clipboard, HtmlEntryCarriesTheStandardHeader)
{
    auto board = clipboard();
    const std::string fragment = "<p>ü</p>";
    ASSERT_TRUE(board->write({ .html = fragment }));
    const auto bytes = raw_entry(RegisterClipboardFormatW(L"HTML Format"));
    const std::string entry(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\0'));
    auto offset = [&](const std::string& key) {
        const auto at = entry.find(key + ":");
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos ? 0 : std::stoul(entry.substr(at + key.size() + 1));
    };
    EXPECT_TRUE(entry.starts_with("Version:"));
    EXPECT_EQ(entry.substr(offset("StartHTML"), 6), "<html>");
    EXPECT_EQ(offset("EndHTML"), entry.size());
    // Byte offsets: the two-byte ü does not shift the end.
    EXPECT_EQ(
        entry.substr(offset("StartFragment"), offset("EndFragment") - offset("StartFragment")), fragment);
}

TEST(Win32Clipboard, BitmapFromAnotherProgramIsReadAsPng)
{
    auto board = clipboard();
    RgbaImage bitmap = two_by_two();
    bitmap.rgba[3] = 128; // one translucent pixel: alpha comes through where the form has it
    struct Case {
        const char* name;
        UINT format;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases {
        { "a plain bitmap", CF_DIB, testing::build_dib(bitmap, {}) },
        { "a version-5 bitmap with masks", CF_DIBV5,
            testing::build_dib(bitmap, { .header_size = 124, .compression = 3 }) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        put_raw(test.format, test.bytes);
        auto reader = board->open_reader();
        ASSERT_TRUE(reader);
        EXPECT_EQ((*reader)->available_formats().value(), std::vector { ClipboardFormat::Png });
        auto png = (*reader)->read(ClipboardFormat::Png);
        ASSERT_TRUE(png) << png.error().chain_text();
        EXPECT_EQ(*png, win32::png_from_rgba(bitmap));
    }
}

TEST(Win32Clipboard, WriteGivesUpWhileAnotherProgramHoldsTheClipboard)
{
    auto board = clipboard();
    std::promise<bool> opened;
    std::promise<void> done;
    // The other program opens the clipboard with a window of its own: wine lets two openers
    // without a window share it.
    std::thread holder([&] {
        auto window = win32::MessageWindow::create(L"VelmoraClipboardHolder", DefWindowProcW);
        const bool held = window && OpenClipboard(window->get()) != 0;
        opened.set_value(held);
        done.get_future().wait();
        if (held) CloseClipboard();
    });
    ASSERT_TRUE(opened.get_future().get()) << "the other program could not open the clipboard";
    auto written = board->write({ .text = "late" });
    done.set_value();
    holder.join();
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message().starts_with("Open clipboard error, code = OSError("))
        << written.error().chain_text();
    EXPECT_TRUE(board->write({ .text = "now" })) << "free again once the other let go";
}

TEST(Win32Clipboard, ListenerHearsEachChange)
{
    auto board = clipboard();
    auto listener = board->open_listener();
    ASSERT_TRUE(listener) << listener.error().chain_text();
    async::StopFlag stop;
    int changes = 0;
    // Another thread changes the clipboard twice; the listener's thread counts the news.
    std::thread writer([&] {
        EXPECT_TRUE(board->write({ .text = "one" }));
        EXPECT_TRUE(board->write({ .text = "two" }));
    });
    // Bounds the test when no notice comes, without asserting any time.
    std::thread bound([&] {
        stop.wait_for(std::chrono::seconds(20));
        stop.request_stop();
    });
    (*listener)->run(
        [&] {
            if (++changes == 2) stop.request_stop();
        },
        stop);
    writer.join();
    bound.join();
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace velmora::platform
