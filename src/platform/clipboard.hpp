#pragma once
// The system clipboard as the clipboard subsystem sees it: change notifications on one thread,
// a presence test and a read for the four shared formats, and a write of all of them at once.
//
// Every call is bounded: a backend that talks to another program (the X11 selection owner)
// gives up after its configured waits and fails that one call.

#include "base/async/program_thread.hpp"
#include "base/error.hpp"
#include "platform/rgba_image.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

enum class ClipboardFormat : std::uint8_t { Text, Html, Rtf, Png };

// The order in which formats are asked for and written.
inline constexpr std::array<ClipboardFormat, 4> all_clipboard_formats {
    ClipboardFormat::Text,
    ClipboardFormat::Html,
    ClipboardFormat::Rtf,
    ClipboardFormat::Png,
};

std::string_view clipboard_format_name(ClipboardFormat format);

using ClipboardBytes = std::vector<std::uint8_t>;

// What one write puts on the clipboard; absent formats are not offered.
struct ClipboardContent {
    std::optional<std::string> text; // UTF-8
    std::optional<std::string> html; // the fragment alone, without any system header
    std::optional<std::string> rtf;
    std::optional<ClipboardBytes> png;
    // The PNG decoded, for systems that also offer a bitmap. Prepared before the write so the
    // clipboard is held only for copying.
    std::optional<RgbaImage> bitmap;
};

class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    // The formats the clipboard holds now, in all_clipboard_formats order. Starts a read pass:
    // this call and the reads that follow share one time limit.
    virtual Result<std::vector<ClipboardFormat>> available_formats() = 0;
    virtual Result<ClipboardBytes> read(ClipboardFormat format) = 0;
};

class ClipboardListener {
public:
    virtual ~ClipboardListener() = default;
    // Calls `on_change` on the calling thread once per change of the clipboard, in order,
    // until `stop` is set (noticed within the backend's poll interval).
    virtual void run(const std::function<void()>& on_change, const async::StopFlag& stop) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual Result<std::unique_ptr<ClipboardReader>> open_reader() = 0;
    virtual Result<std::unique_ptr<ClipboardListener>> open_listener() = 0;
    // Replaces the clipboard's content with every present format, in one transaction.
    virtual Result<void> write(const ClipboardContent& content) = 0;
    // Whether a written picture needs its bitmap besides the PNG (a system whose programs read
    // bitmaps). X11 takes the PNG bytes as they came.
    virtual bool wants_bitmap() const { return false; }
};

// The clipboard of the desktop the program runs on (Linux: the X server at $DISPLAY).
// Declines when that desktop cannot be reached.
Result<std::unique_ptr<Clipboard>> make_system_clipboard();

// A clipboard that could not be made: every call fails with `reason`.
std::unique_ptr<Clipboard> make_unavailable_clipboard(Error reason);

} // namespace velmora::platform
