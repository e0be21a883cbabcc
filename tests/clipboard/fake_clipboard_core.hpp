#pragma once
// The core as the clipboard sees it, recording what the clipboard asks of it.

#include "clipboard/clipboard_core.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace velmora::clipboard::testing {

class FakeClipboardCore final : public ClipboardCore {
public:
    model::AppSettings effective_settings() const override
    {
        std::lock_guard lock(m_mutex);
        return settings;
    }
    bool has_group() const override
    {
        std::lock_guard lock(m_mutex);
        return in_group;
    }
    std::string own_device_id() const override { return "aaaaaaaaaaaaaaaaaaaaaaaa"; }
    ClipboardApplyLock& clipboard_apply_lock() override { return m_apply_lock; }
    ClipboardFingerprint& last_clipboard_fingerprint() override { return m_fingerprint; }
    void set_last_error(std::string text) override
    {
        std::lock_guard lock(m_mutex);
        last_errors.push_back(std::move(text));
        m_changed.notify_all();
    }
    void spawn_clipboard_delivery(protocol::ClipboardBundle bundle, std::string fingerprint) override
    {
        std::lock_guard lock(m_mutex);
        deliveries.push_back({ std::move(bundle), std::move(fingerprint) });
        m_changed.notify_all();
    }
    std::optional<std::string> group_member_name(std::string_view device_id) const override
    {
        std::lock_guard lock(m_mutex);
        auto found = members.find(std::string(device_id));
        if (!in_group || found == members.end()) return std::nullopt;
        return found->second;
    }
    model::ScreenEdge edge_toward_device(std::string_view) const override
    {
        return model::ScreenEdge::TopRight;
    }
    void request_clipboard_pulse(model::ClipboardPulseEvent event) override
    {
        std::lock_guard lock(m_mutex);
        pulses.push_back(std::move(event));
    }
    void emit_snapshot() override
    {
        std::lock_guard lock(m_mutex);
        ++snapshots;
    }

    std::optional<std::string> fingerprint() { return m_fingerprint.copy(); }
    void set_fingerprint(std::optional<std::string> value)
    {
        m_fingerprint.with([&](std::optional<std::string>& stored) { stored = std::move(value); });
    }
    std::size_t delivery_count() const
    {
        std::lock_guard lock(m_mutex);
        return deliveries.size();
    }
    // Bounded wait for the n-th delivery.
    bool wait_deliveries(std::size_t count, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return deliveries.size() >= count; });
    }
    // Bounded wait for a delivery of `text`.
    bool wait_delivery_of(std::string_view text, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            return std::ranges::any_of(
                deliveries, [&](const Delivery& delivery) { return delivery.bundle.text == text; });
        });
    }
    bool wait_last_error(std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return !last_errors.empty(); });
    }

    struct Delivery {
        protocol::ClipboardBundle bundle;
        std::string fingerprint;
    };

    // Set up by the test before the watcher starts; read under the lock afterwards.
    model::AppSettings settings;
    bool in_group = true;
    std::map<std::string, std::string> members { { "bbbbbbbbbbbbbbbbbbbbbbbb", "Desk B" } };
    std::vector<std::string> last_errors;
    std::vector<Delivery> deliveries;
    std::vector<model::ClipboardPulseEvent> pulses;
    int snapshots = 0;

    mutable std::mutex m_mutex;

private:
    mutable std::condition_variable m_changed;
    ClipboardApplyLock m_apply_lock;
    ClipboardFingerprint m_fingerprint;
};

inline constexpr std::string_view sender_id = "bbbbbbbbbbbbbbbbbbbbbbbb";

} // namespace velmora::clipboard::testing
