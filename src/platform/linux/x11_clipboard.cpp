#include "platform/linux/x11_clipboard.hpp"

#include "platform/linux/x11_clipboard_listener.hpp"
#include "platform/linux/x11_clipboard_owner.hpp"
#include "platform/linux/x11_clipboard_reader.hpp"

#include <X11/extensions/Xfixes.h>
#include <mutex>

namespace velmora::platform {

namespace {

class X11Clipboard final : public Clipboard {
public:
    explicit X11Clipboard(X11ClipboardConfig config)
        : m_config(std::move(config))
    {
    }

    Result<std::unique_ptr<ClipboardReader>> open_reader() override
    {
        return x11::X11ClipboardReader::open(m_config, m_owned);
    }
    Result<std::unique_ptr<ClipboardListener>> open_listener() override
    {
        return x11::X11ClipboardListener::open(m_config);
    }

    Result<void> write(const ClipboardContent& content) override
    {
        std::lock_guard lock(m_mutex);
        // The owner lives from the first write on: the selection stays ours only while it runs.
        if (!m_owner) {
            auto owner = x11::X11ClipboardOwner::start(m_config, m_owned);
            if (!owner) return fail(std::move(owner.error()).context("could not start the clipboard owner"));
            m_owner = std::move(*owner);
        }
        auto owned = m_owner->own(content);
        if (!owned) return fail(std::move(owned.error()).context("could not take the clipboard"));
        return {};
    }

private:
    X11ClipboardConfig m_config;
    std::shared_ptr<x11::OwnedSelection> m_owned = std::make_shared<x11::OwnedSelection>();
    std::mutex m_mutex;
    std::unique_ptr<x11::X11ClipboardOwner> m_owner;
};

} // namespace

Result<std::unique_ptr<Clipboard>> make_x11_clipboard(X11ClipboardConfig config)
{
    auto display = x11::open_x_connection(config.display_name);
    if (!display) return fail(std::move(display.error()));
    int event_base = 0;
    int error_base = 0;
    if (!XFixesQueryExtension(display->display(), &event_base, &error_base))
        return fail("the X server has no XFixes extension");
    return std::unique_ptr<Clipboard>(new X11Clipboard(std::move(config)));
}

Result<std::unique_ptr<Clipboard>> make_system_clipboard()
{
    return make_x11_clipboard();
}

} // namespace velmora::platform
