#include "platform/clipboard.hpp"

namespace velmora::platform {

std::string_view clipboard_format_name(ClipboardFormat format)
{
    switch (format) {
    case ClipboardFormat::Text:
        return "text";
    case ClipboardFormat::Html:
        return "html";
    case ClipboardFormat::Rtf:
        return "rtf";
    case ClipboardFormat::Png:
        return "png";
    }
    return "unknown";
}

} // namespace velmora::platform
