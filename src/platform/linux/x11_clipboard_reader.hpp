#pragma once
// Reads CLIPBOARD with XConvertSelection on a connection and window of its own.

#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_event_wait.hpp"
#include "platform/linux/x11_property.hpp"
#include "platform/linux/x11_selection_atoms.hpp"
#include "platform/linux/x11_transfer_window.hpp"

namespace velmora::platform::x11 {

class X11ClipboardReader final : public ClipboardReader {
public:
    static Result<std::unique_ptr<ClipboardReader>> open(const X11ClipboardConfig& config);

    Result<std::vector<ClipboardFormat>> available_formats() override;
    Result<ClipboardBytes> read(ClipboardFormat format) override;

private:
    X11ClipboardReader(const X11ClipboardConfig& config, XConnection connection);
    // Converts the selection to `target` and returns the whole value (INCR followed).
    Result<PropertyValue> convert(Atom target);
    Result<PropertyValue> receive_incr(Deadline pass_deadline);
    void discard_stale_events();

    X11ClipboardConfig m_config;
    XConnection m_connection;
    WindowHandle m_window;
    SelectionAtoms m_atoms;
    Deadline m_pass_deadline {};
    // Targets the owner offered in the last format list.
    std::vector<Atom> m_offered;
};

} // namespace velmora::platform::x11
