#include "platform/win32/win32_clipboard_formats.hpp"

#include "platform/win32/win32_text.hpp"

namespace velmora::platform::win32 {

Result<RegisteredFormats> register_clipboard_formats()
{
    RegisteredFormats formats;
    struct Entry {
        const wchar_t* name;
        const char* failure;
        UINT* id;
    };
    for (const Entry& entry : { Entry { L"PNG", "register PNG format", &formats.png },
             Entry { L"Rich Text Format", "register Rich Text Format", &formats.rtf },
             Entry { L"HTML Format", "register HTML Format", &formats.html } }) {
        *entry.id = RegisterClipboardFormatW(entry.name);
        if (*entry.id == 0) return fail(last_win32_error(entry.failure));
    }
    return formats;
}

} // namespace velmora::platform::win32
