#include "platform/linux/x11_clipboard_reader.hpp"

#include "base/log.hpp"
#include "platform/linux/x11_property.hpp"

#include <X11/Xatom.h>
#include <algorithm>

namespace velmora::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

Deadline earlier(Deadline first, Deadline second)
{
    return std::min(first, second);
}

std::optional<std::string> own_text(const ClipboardContent& content, ClipboardFormat format)
{
    switch (format) {
    case ClipboardFormat::Text:
        return content.text;
    case ClipboardFormat::Html:
        return content.html;
    case ClipboardFormat::Rtf:
        return content.rtf;
    case ClipboardFormat::Png:
        break;
    }
    return std::nullopt;
}

bool own_content_has(const ClipboardContent& content, ClipboardFormat format)
{
    return format == ClipboardFormat::Png ? content.png.has_value() : own_text(content, format).has_value();
}

} // namespace

Result<std::unique_ptr<ClipboardReader>> X11ClipboardReader::open(
    const X11ClipboardConfig& config, std::shared_ptr<OwnedSelection> owned)
{
    auto display = open_x_connection(config.display_name);
    if (!display) return fail(std::move(display.error()));
    return std::unique_ptr<ClipboardReader>(
        new X11ClipboardReader(config, std::move(*display), std::move(owned)));
}

X11ClipboardReader::X11ClipboardReader(
    const X11ClipboardConfig& config, XConnection connection, std::shared_ptr<OwnedSelection> owned)
    : m_config(config)
    , m_connection(std::move(connection))
    , m_window(create_transfer_window(m_connection.display()))
    , m_atoms(SelectionAtoms::intern(m_connection.display()))
    , m_owned(std::move(owned))
{
}

Result<std::vector<ClipboardFormat>> X11ClipboardReader::available_formats()
{
    m_pass_deadline = Clock::now() + m_config.read_pass_limit;
    m_offered.clear();
    m_own_content.reset();
    const Window owner = XGetSelectionOwner(m_connection.display(), m_atoms.clipboard);
    if (owner == None) return std::vector<ClipboardFormat> {};
    if (m_owned) m_own_content = m_owned->content_owned_by(owner);
    if (m_own_content) {
        std::vector<ClipboardFormat> formats;
        for (ClipboardFormat format : all_clipboard_formats)
            if (own_content_has(*m_own_content, format)) formats.push_back(format);
        return formats;
    }
    auto targets = convert(m_atoms.targets);
    if (!targets) return fail(std::move(targets.error()).context("could not read the clipboard's formats"));
    if (targets->format != 32) return fail("the clipboard owner sent a malformed format list");
    for (long item : targets->items)
        m_offered.push_back(static_cast<Atom>(item));
    std::vector<ClipboardFormat> formats;
    for (ClipboardFormat format : all_clipboard_formats) {
        const auto candidates = m_atoms.targets_of(format);
        if (std::ranges::any_of(
                candidates, [&](Atom target) { return std::ranges::count(m_offered, target) > 0; }))
            formats.push_back(format);
    }
    return formats;
}

Result<ClipboardBytes> X11ClipboardReader::read(ClipboardFormat format)
{
    if (m_own_content) {
        if (format == ClipboardFormat::Png && m_own_content->png) return *m_own_content->png;
        if (auto text = own_text(*m_own_content, format)) return ClipboardBytes(text->begin(), text->end());
        return fail("the clipboard does not hold the format");
    }
    const auto candidates = m_atoms.targets_of(format);
    auto offered = std::ranges::find_if(
        candidates, [&](Atom target) { return std::ranges::count(m_offered, target) > 0; });
    // Without a format list from this pass, ask for the preferred target.
    const Atom target = offered != candidates.end() ? *offered : candidates.front();
    auto value = convert(target);
    if (!value) return fail(std::move(value.error()));
    if (value->format != 8) return fail("the clipboard owner sent the format in an unexpected shape");
    return std::move(value->bytes);
}

void X11ClipboardReader::discard_stale_events()
{
    // Answers to a conversion that timed out earlier must not be taken for the next one.
    XEvent event;
    while (XCheckTypedWindowEvent(m_connection.display(), m_window.get(), SelectionNotify, &event)) { }
    while (XCheckTypedWindowEvent(m_connection.display(), m_window.get(), PropertyNotify, &event)) { }
    XDeleteProperty(m_connection.display(), m_window.get(), m_atoms.transfer_property);
}

Result<PropertyValue> X11ClipboardReader::convert(Atom target)
{
    Display* display = m_connection.display();
    const Window window = m_window.get();
    if (m_pass_deadline == Deadline {}) m_pass_deadline = Clock::now() + m_config.read_pass_limit;
    if (Clock::now() >= m_pass_deadline) return fail("the clipboard read took too long");
    discard_stale_events();
    XConvertSelection(display, m_atoms.clipboard, target, m_atoms.transfer_property, window, CurrentTime);
    const Deadline reply_deadline = earlier(Clock::now() + m_config.reply_timeout, m_pass_deadline);
    auto notify = next_matching_event(display, reply_deadline, [&](const XEvent& event) {
        return event.type == SelectionNotify && event.xselection.requestor == window
            && event.xselection.selection == m_atoms.clipboard && event.xselection.target == target;
    });
    if (!notify) return fail("the clipboard owner did not answer in time");
    if (notify->xselection.property == None) return fail("the clipboard owner refused the format");
    auto value = read_property(display, window, m_atoms.transfer_property, true);
    if (!value) return fail("the clipboard owner did not store the data");
    if (value->type == m_atoms.incr) return receive_incr(m_pass_deadline);
    return std::move(*value);
}

Result<PropertyValue> X11ClipboardReader::receive_incr(Deadline pass_deadline)
{
    // The property was deleted when it was read, which asks the owner for the first chunk.
    Display* display = m_connection.display();
    const Window window = m_window.get();
    PropertyValue whole;
    for (;;) {
        const Deadline chunk_deadline = earlier(Clock::now() + m_config.incr_chunk_timeout, pass_deadline);
        auto event = next_matching_event(display, chunk_deadline, [&](const XEvent& candidate) {
            return candidate.type == PropertyNotify && candidate.xproperty.window == window
                && candidate.xproperty.atom == m_atoms.transfer_property
                && candidate.xproperty.state == PropertyNewValue;
        });
        if (!event) return fail("the clipboard owner stopped sending data");
        auto chunk = read_property(display, window, m_atoms.transfer_property, true);
        if (!chunk) continue;
        if (whole.type == None) {
            whole.type = chunk->type;
            whole.format = chunk->format;
        }
        if (chunk->bytes.empty() && chunk->items.empty()) return whole;
        whole.bytes.insert(whole.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
        whole.items.insert(whole.items.end(), chunk->items.begin(), chunk->items.end());
    }
}

} // namespace velmora::platform::x11
