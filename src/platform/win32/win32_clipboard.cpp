#include "platform/win32/win32_clipboard.hpp"

#include "platform/win32/win32_clipboard_formats.hpp"
#include "platform/win32/win32_clipboard_listener.hpp"
#include "platform/win32/win32_clipboard_reader.hpp"
#include "platform/win32/win32_clipboard_writer.hpp"

namespace velmora::platform {

namespace {

class Win32Clipboard final : public Clipboard {
public:
    Win32Clipboard(Win32ClipboardConfig config, win32::RegisteredFormats formats)
        : m_config(config)
        , m_formats(formats)
    {
    }

    Result<std::unique_ptr<ClipboardReader>> open_reader() override
    {
        return std::unique_ptr<ClipboardReader>(new win32::Win32ClipboardReader(m_config, m_formats));
    }
    Result<std::unique_ptr<ClipboardListener>> open_listener() override
    {
        return win32::Win32ClipboardListener::open();
    }
    Result<void> write(const ClipboardContent& content) override
    {
        return win32::write_clipboard(m_config, m_formats, content);
    }
    // Most Windows programs paste pictures from a bitmap, not from "PNG".
    bool wants_bitmap() const override { return true; }

private:
    Win32ClipboardConfig m_config;
    win32::RegisteredFormats m_formats;
};

} // namespace

Result<std::unique_ptr<Clipboard>> make_win32_clipboard(Win32ClipboardConfig config)
{
    auto formats = win32::register_clipboard_formats();
    if (!formats) return fail(std::move(formats.error()));
    return std::unique_ptr<Clipboard>(new Win32Clipboard(config, *formats));
}

Result<std::unique_ptr<Clipboard>> make_system_clipboard()
{
    return make_win32_clipboard();
}

} // namespace velmora::platform
