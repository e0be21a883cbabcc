#include "platform/win32/win32_clipboard_reader.hpp"

#include "platform/html_clipboard_format.hpp"
#include "platform/win32/win32_clipboard_access.hpp"
#include "platform/win32/win32_clipboard_image.hpp"
#include "platform/win32/win32_text.hpp"

#include <algorithm>
#include <cwchar>

namespace velmora::platform::win32 {

namespace {

// Text entries end in a terminator, often followed by the memory's rounding.
ClipboardBytes until_terminator(ClipboardBytes bytes)
{
    bytes.erase(std::find(bytes.begin(), bytes.end(), std::uint8_t { 0 }), bytes.end());
    return bytes;
}

ClipboardBytes bytes_of(std::string_view text)
{
    return ClipboardBytes(text.begin(), text.end());
}

} // namespace

Result<std::vector<ClipboardFormat>> Win32ClipboardReader::available_formats()
{
    std::vector<ClipboardFormat> formats;
    // Ask in the shared order; the system answers from its list without opening the clipboard.
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) formats.push_back(ClipboardFormat::Text);
    if (IsClipboardFormatAvailable(m_formats.html)) formats.push_back(ClipboardFormat::Html);
    if (IsClipboardFormatAvailable(m_formats.rtf)) formats.push_back(ClipboardFormat::Rtf);
    if (IsClipboardFormatAvailable(m_formats.png) || IsClipboardFormatAvailable(CF_DIBV5)
        || IsClipboardFormatAvailable(CF_DIB))
        formats.push_back(ClipboardFormat::Png);
    return formats;
}

Result<ClipboardBytes> Win32ClipboardReader::read(ClipboardFormat format)
{
    if (format == ClipboardFormat::Png) return read_picture();
    auto session = OpenClipboardSession::open(m_config);
    if (!session) return fail(std::move(session.error()));
    switch (format) {
    case ClipboardFormat::Text: {
        auto entry = copy_entry(CF_UNICODETEXT);
        if (!entry) return fail(std::move(entry.error()));
        const auto* wide = reinterpret_cast<const wchar_t*>(entry->data());
        const std::size_t units = entry->size() / sizeof(wchar_t);
        return bytes_of(to_utf8(std::wstring_view(wide, std::find(wide, wide + units, L'\0') - wide)));
    }
    case ClipboardFormat::Html: {
        auto entry = copy_entry(m_formats.html);
        if (!entry) return fail(std::move(entry.error()));
        const ClipboardBytes data = until_terminator(std::move(*entry));
        auto fragment = parse_html_clipboard_format(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        if (!fragment) return fail(std::move(fragment.error()));
        return bytes_of(*fragment);
    }
    case ClipboardFormat::Rtf: {
        auto entry = copy_entry(m_formats.rtf);
        if (!entry) return fail(std::move(entry.error()));
        return until_terminator(std::move(*entry));
    }
    case ClipboardFormat::Png:
        break;
    }
    return fail("unknown clipboard format");
}

Result<ClipboardBytes> Win32ClipboardReader::read_picture()
{
    ClipboardBytes dib;
    {
        auto session = OpenClipboardSession::open(m_config);
        if (!session) return fail(std::move(session.error()));
        // A picture offered as PNG goes on as it came.
        if (IsClipboardFormatAvailable(m_formats.png)) {
            auto entry = copy_entry(m_formats.png);
            if (!entry) return fail(std::move(entry.error()));
            entry->resize(png_length(*entry));
            return std::move(*entry);
        }
        // The version-5 bitmap keeps the alpha masks; the system makes either from the other.
        const UINT bitmap_format = IsClipboardFormatAvailable(CF_DIBV5) ? CF_DIBV5 : CF_DIB;
        auto entry = copy_entry(bitmap_format);
        if (!entry) return fail(std::move(entry.error()));
        dib = std::move(*entry);
    }
    // Converted with the clipboard closed again, so other programs are not held up.
    auto image = rgba_from_dib(dib, m_config.max_bitmap_pixels);
    if (!image) return fail(std::move(image.error()));
    return png_from_rgba(*image);
}

} // namespace velmora::platform::win32
