#include "platform/sim/sim_clipboard.hpp"

namespace velmora::platform {

class SimClipboardReader final : public ClipboardReader {
public:
    explicit SimClipboardReader(SimClipboard& clipboard)
        : m_clipboard(clipboard)
    {
    }

    Result<std::vector<ClipboardFormat>> available_formats() override
    {
        std::lock_guard lock(m_clipboard.m_mutex);
        const ClipboardContent& content = m_clipboard.m_content;
        std::vector<ClipboardFormat> formats;
        if (content.text) formats.push_back(ClipboardFormat::Text);
        if (content.html) formats.push_back(ClipboardFormat::Html);
        if (content.rtf) formats.push_back(ClipboardFormat::Rtf);
        if (content.png) formats.push_back(ClipboardFormat::Png);
        return formats;
    }

    Result<ClipboardBytes> read(ClipboardFormat format) override
    {
        std::lock_guard lock(m_clipboard.m_mutex);
        if (m_clipboard.m_failing_reads.contains(format)) return fail("simulated clipboard read failure");
        const ClipboardContent& content = m_clipboard.m_content;
        auto bytes = [](const std::optional<std::string>& text) -> Result<ClipboardBytes> {
            if (!text) return fail("the clipboard does not hold that format");
            return ClipboardBytes(text->begin(), text->end());
        };
        switch (format) {
        case ClipboardFormat::Text:
            return bytes(content.text);
        case ClipboardFormat::Html:
            return bytes(content.html);
        case ClipboardFormat::Rtf:
            return bytes(content.rtf);
        case ClipboardFormat::Png:
            if (!content.png) return fail("the clipboard does not hold that format");
            return *content.png;
        }
        return fail("unknown clipboard format");
    }

private:
    SimClipboard& m_clipboard;
};

class SimClipboardListener final : public ClipboardListener {
public:
    explicit SimClipboardListener(SimClipboard& clipboard)
        : m_clipboard(clipboard)
    {
        std::lock_guard lock(clipboard.m_mutex);
        m_seen = clipboard.m_notifications;
    }

    void run(const std::function<void()>& on_change, const async::StopFlag& stop) override
    {
        {
            std::lock_guard lock(m_clipboard.m_mutex);
            ++m_clipboard.m_listening;
            m_clipboard.m_changed.notify_all();
        }
        while (!stop.stop_requested()) {
            bool changed = false;
            {
                std::unique_lock lock(m_clipboard.m_mutex);
                m_clipboard.m_changed.wait_for(lock, std::chrono::milliseconds(20),
                    [&] { return m_clipboard.m_notifications != m_seen; });
                if (m_clipboard.m_notifications != m_seen) {
                    ++m_seen;
                    changed = true;
                }
            }
            if (changed) {
                on_change();
                std::lock_guard lock(m_clipboard.m_mutex);
                m_clipboard.m_taken = std::max(m_clipboard.m_taken, m_seen);
                m_clipboard.m_changed.notify_all();
            }
        }
    }

private:
    SimClipboard& m_clipboard;
    std::size_t m_seen = 0;
};

Result<std::unique_ptr<ClipboardReader>> SimClipboard::open_reader()
{
    std::lock_guard lock(m_mutex);
    if (m_open_reader_failure) return fail(*m_open_reader_failure);
    return std::make_unique<SimClipboardReader>(*this);
}

Result<std::unique_ptr<ClipboardListener>> SimClipboard::open_listener()
{
    return std::make_unique<SimClipboardListener>(*this);
}

Result<void> SimClipboard::write(const ClipboardContent& content)
{
    std::lock_guard lock(m_mutex);
    if (m_write_failure) return fail(*m_write_failure);
    ++m_writes;
    m_bitmap_size.reset();
    if (content.bitmap) m_bitmap_size.emplace(content.bitmap->width, content.bitmap->height);
    ClipboardContent stored = content;
    stored.bitmap.reset();
    replace_locked(std::move(stored));
    return {};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> SimClipboard::last_bitmap_size() const
{
    std::lock_guard lock(m_mutex);
    return m_bitmap_size;
}

void SimClipboard::copy_from_other_program(ClipboardContent content)
{
    std::lock_guard lock(m_mutex);
    replace_locked(std::move(content));
}

void SimClipboard::replace_locked(ClipboardContent content)
{
    m_content = std::move(content);
    ++m_notifications;
    m_changed.notify_all();
}

ClipboardContent SimClipboard::content() const
{
    std::lock_guard lock(m_mutex);
    return m_content;
}

std::size_t SimClipboard::write_count() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

std::size_t SimClipboard::notification_count() const
{
    std::lock_guard lock(m_mutex);
    return m_notifications;
}

bool SimClipboard::wait_listening(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_listening > 0; });
}

bool SimClipboard::wait_notifications_taken(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_taken >= m_notifications; });
}

void SimClipboard::fail_open_reader(std::optional<Error> error)
{
    std::lock_guard lock(m_mutex);
    m_open_reader_failure = std::move(error);
}

void SimClipboard::fail_writes(std::optional<Error> error)
{
    std::lock_guard lock(m_mutex);
    m_write_failure = std::move(error);
}

void SimClipboard::fail_reads_of(ClipboardFormat format, bool failing)
{
    std::lock_guard lock(m_mutex);
    if (failing)
        m_failing_reads.insert(format);
    else
        m_failing_reads.erase(format);
}

} // namespace velmora::platform
