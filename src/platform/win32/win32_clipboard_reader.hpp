#pragma once
// Reads the clipboard's entries; each read opens the clipboard for its own copy.

#include "platform/win32/win32_clipboard.hpp"
#include "platform/win32/win32_clipboard_formats.hpp"

namespace velmora::platform::win32 {

class Win32ClipboardReader final : public ClipboardReader {
public:
    Win32ClipboardReader(const Win32ClipboardConfig& config, RegisteredFormats formats)
        : m_config(config)
        , m_formats(formats)
    {
    }
    Result<std::vector<ClipboardFormat>> available_formats() override;
    Result<ClipboardBytes> read(ClipboardFormat format) override;

private:
    Result<ClipboardBytes> read_picture();

    Win32ClipboardConfig m_config;
    RegisteredFormats m_formats;
};

} // namespace velmora::platform::win32
