#pragma once
// Reads CLIPBOARD with XConvertSelection on a connection and window of its own.

#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_clipboard_owner.hpp"
#include "platform/linux/x11_event_wait.hpp"
#include "platform/linux/x11_property.hpp"
#include "platform/linux/x11_selection_atoms.hpp"
#include "platform/linux/x11_transfer_window.hpp"

namespace velmora::platform::x11 {

class X11ClipboardReader final : public ClipboardReader {
public:
    // `owned` (may be null): what our own owner serves, read directly while CLIPBOARD is ours.
    static Result<std::unique_ptr<ClipboardReader>> open(
        const X11ClipboardConfig& config, std::shared_ptr<OwnedSelection> owned = nullptr);

    Result<std::vector<ClipboardFormat>> available_formats() override;
    Result<ClipboardBytes> read(ClipboardFormat format) override;

private:
    X11ClipboardReader(
        const X11ClipboardConfig& config, XConnection connection, std::shared_ptr<OwnedSelection> owned);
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
    std::shared_ptr<OwnedSelection> m_owned;
    // Set by a format list taken from our own owner; the reads of that pass use it.
    std::shared_ptr<const ClipboardContent> m_own_content;
};

} // namespace velmora::platform::x11
