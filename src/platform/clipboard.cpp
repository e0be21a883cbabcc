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

namespace {

class UnavailableClipboard final : public Clipboard {
public:
    explicit UnavailableClipboard(Error reason)
        : m_reason(std::move(reason))
    {
    }
    Result<std::unique_ptr<ClipboardReader>> open_reader() override { return fail(Error(m_reason)); }
    Result<std::unique_ptr<ClipboardListener>> open_listener() override { return fail(Error(m_reason)); }
    Result<void> write(const ClipboardContent&) override { return fail(Error(m_reason)); }

private:
    Error m_reason;
};

} // namespace

std::unique_ptr<Clipboard> make_unavailable_clipboard(Error reason)
{
    return std::make_unique<UnavailableClipboard>(std::move(reason));
}

} // namespace velmora::platform
