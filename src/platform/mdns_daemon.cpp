#include "platform/mdns_daemon.hpp"

#include "base/utf8.hpp"
#include "platform/mdns_event_queue.hpp"

namespace velmora::platform {

namespace {

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A TXT key is printable US-ASCII without "=" (RFC 6763, 6.4).
bool is_valid_txt_key(std::string_view key)
{
    if (key.empty()) return false;
    for (char c : key)
        if (c < 0x20 || c > 0x7e || c == '=') return false;
    return true;
}

} // namespace

Result<void> check_service_description(const MdnsServiceDescription& description)
{
    if (!description.type.starts_with("_") || !ends_with(description.type, ".local."))
        return fail_format("invalid service type {}", description.type);
    if (description.instance_name.empty() || description.instance_name.size() > dns_label_max_bytes
        || !is_valid_utf8(description.instance_name))
        return fail_format("invalid service instance name ({} bytes)", description.instance_name.size());
    constexpr std::string_view local_suffix = ".local.";
    if (!ends_with(description.host_name, local_suffix))
        return fail_format("invalid host name {}", description.host_name);
    std::string_view host_label = std::string_view(description.host_name)
                                      .substr(0, description.host_name.size() - local_suffix.size());
    if (host_label.empty() || host_label.size() > dns_label_max_bytes
        || host_label.find('.') != std::string_view::npos)
        return fail_format("invalid host name {}", description.host_name);
    for (const auto& [key, value] : description.txt) {
        if (!is_valid_txt_key(key)) return fail_format("invalid TXT key {}", key);
        if (key.size() + 1 + value.size() > txt_entry_max_bytes)
            return fail_format("TXT entry {} is longer than {} bytes", key, txt_entry_max_bytes);
    }
    return {};
}

MdnsAnswer mdns_answer(Result<void> result)
{
    std::promise<Result<void>> promise;
    promise.set_value(std::move(result));
    return promise.get_future().share();
}

MdnsEventReceiver::Next MdnsEventQueue::next(std::chrono::steady_clock::duration timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return !m_events.empty() || m_closed; });
    if (!m_events.empty()) {
        MdnsEvent event = std::move(m_events.front());
        m_events.pop_front();
        return event;
    }
    if (m_closed) return Closed {};
    return Timeout {};
}

void MdnsEventQueue::push(MdnsEvent event)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_events.push_back(std::move(event));
    }
    m_changed.notify_all();
}

void MdnsEventQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool MdnsEventQueue::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

} // namespace velmora::platform
