#include "platform/win32/win32_clipboard_writer.hpp"

#include "platform/html_clipboard_format.hpp"
#include "platform/win32/win32_clipboard_access.hpp"
#include "platform/win32/win32_clipboard_image.hpp"
#include "platform/win32/win32_text.hpp"

#include <optional>

namespace velmora::platform::win32 {

namespace {

struct Entry {
    UINT format = 0;
    const char* name = ""; // as in "Set clipboard <name> error"
    GlobalMemory memory;
};

std::span<const std::uint8_t> byte_view(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// Text entries carry their terminator.
Result<GlobalMemory> terminated(std::string_view text)
{
    std::string copy(text);
    copy.push_back('\0');
    return GlobalMemory::copy_of(byte_view(copy));
}

Result<std::vector<Entry>> prepare(const RegisteredFormats& formats, const ClipboardContent& content)
{
    std::vector<Entry> entries;
    auto add = [&](UINT format, const char* name, Result<GlobalMemory> memory) -> Result<void> {
        if (!memory) return fail(std::move(memory.error()));
        entries.push_back(Entry { format, name, std::move(*memory) });
        return {};
    };
    if (content.png) {
        VELMORA_TRY(add(formats.png, "PNG", GlobalMemory::copy_of(*content.png)));
        if (content.bitmap)
            VELMORA_TRY(add(CF_DIB, "bitmap", GlobalMemory::copy_of(dib_from_rgba(*content.bitmap))));
    }
    if (content.text) {
        std::wstring wide = to_wide(*content.text);
        wide.push_back(L'\0');
        VELMORA_TRY(add(CF_UNICODETEXT, "text",
            GlobalMemory::copy_of(
                { reinterpret_cast<const std::uint8_t*>(wide.data()), wide.size() * sizeof(wchar_t) })));
    }
    if (content.rtf) VELMORA_TRY(add(formats.rtf, "RTF", terminated(*content.rtf)));
    if (content.html)
        VELMORA_TRY(add(formats.html, "HTML", terminated(build_html_clipboard_format(*content.html))));
    return entries;
}

} // namespace

Result<void> write_clipboard(
    const Win32ClipboardConfig& config, const RegisteredFormats& formats, const ClipboardContent& content)
{
    auto entries = prepare(formats, content);
    if (!entries) return fail(std::move(entries.error()));
    auto session = OpenClipboardSession::open(config);
    if (!session) return fail(std::move(session.error()));
    if (!EmptyClipboard()) return fail(clipboard_call_error("Empty clipboard", GetLastError()));
    for (Entry& entry : *entries) {
        if (SetClipboardData(entry.format, entry.memory.get()) == nullptr)
            return fail(clipboard_call_error(std::string("Set clipboard ") + entry.name, GetLastError()));
        entry.memory.release();
    }
    return {};
}

} // namespace velmora::platform::win32
