#pragma once
// Recording fakes of the core's ports: every call is kept, in order, and answers can be set.

#include "core/ports/core_ports.hpp"
#include "support/recording_network_port.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

class RecordingShellPort final : public core::ShellPort {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    void emit_event(std::string_view event, std::string payload_json) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ std::string(event), std::move(payload_json) });
    }
    void show_desktop_notification(std::string_view title, std::string_view body) override
    {
        record("notification " + std::string(title) + ": " + std::string(body));
    }
    void open_approval_window() override { record("open_approval_window"); }
    void close_approval_window() override { record("close_approval_window"); }
    void bring_main_window_to_front() override { record("bring_main_window_to_front"); }
    void hide_main_window_to_tray() override { record("hide_main_window_to_tray"); }
    void request_show_pip_window(bool fullscreen) override
    {
        record(fullscreen ? "request_show_pip_window fullscreen" : "request_show_pip_window");
    }
    void request_close_pip_window() override { record("request_close_pip_window"); }
    void request_connection_pulse(model::ConnectionPulseEvent pulse) override
    {
        record("request_connection_pulse " + pulse.peerDeviceId);
    }
    Result<void> set_autostart(bool enabled) override
    {
        record(enabled ? "set_autostart on" : "set_autostart off");
        return {};
    }
    void on_edge_pulse_ready() override { record("on_edge_pulse_ready"); }
    Result<void> open_capability_settings(std::string_view capability_id) override
    {
        record("open_capability_settings " + std::string(capability_id));
        std::lock_guard lock(m_mutex);
        if (m_capability_failure) return fail(*m_capability_failure);
        return {};
    }
    Result<bool> switch_pip_fullscreen() override
    {
        record("switch_pip_fullscreen");
        std::lock_guard lock(m_mutex);
        if (!m_pip_fullscreen) return fail("Remote view is not open");
        *m_pip_fullscreen = !*m_pip_fullscreen;
        return *m_pip_fullscreen;
    }

    // Scripted answers.
    void fail_capability_settings(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_capability_failure = std::move(text);
    }
    void open_pip_window(bool fullscreen)
    {
        std::lock_guard lock(m_mutex);
        m_pip_fullscreen = fullscreen;
    }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::size_t event_count(std::string_view name) const
    {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (const auto& event : m_events)
            count += event.name == name;
        return count;
    }

private:
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<Event> m_events;
    std::optional<std::string> m_capability_failure;
    std::optional<bool> m_pip_fullscreen;
};

class RecordingInputPort final : public core::InputPort {
public:
    explicit RecordingInputPort(std::shared_ptr<PortLog> log)
        : m_log(std::move(log))
    {
    }
    void release_remote_held_input() override { m_log->record("release_remote_held_input"); }
    void release_sender_session_input(std::string_view sender, std::string_view link) override
    {
        m_log->record("release_sender_session_input " + std::string(sender) + " " + std::string(link));
    }
    void show_cursor() override { m_log->record("show_cursor"); }

private:
    std::shared_ptr<PortLog> m_log;
};

class RecordingClipboardPort final : public core::ClipboardPort {
public:
    explicit RecordingClipboardPort(std::shared_ptr<PortLog> log)
        : m_log(std::move(log))
    {
    }
    Result<void> start_watcher() override
    {
        m_log->record("start_watcher");
        return {};
    }
    Result<void> apply_clipboard_bundle(protocol::ClipboardBundle, std::string sender) override
    {
        m_log->record("apply_clipboard_bundle " + sender);
        return {};
    }

private:
    std::shared_ptr<PortLog> m_log;
};

class RecordingVideoPort final : public core::VideoPort {
public:
    explicit RecordingVideoPort(std::shared_ptr<PortLog> log)
        : m_log(std::move(log))
    {
    }
    async::Task<void> run_remote_view_stream(model::VideoLease lease) override
    {
        m_log->record("run_remote_view_stream " + lease.id);
        co_return;
    }

private:
    std::shared_ptr<PortLog> m_log;
};

class RecordingRelayPort final : public core::RelayPort {
public:
    explicit RecordingRelayPort(std::shared_ptr<PortLog> log)
        : m_log(std::move(log))
    {
    }
    void relay_policy_changed() override { m_log->record("relay_policy_changed"); }

private:
    std::shared_ptr<PortLog> m_log;
};

struct RecordingPorts {
    std::shared_ptr<RecordingShellPort> shell = std::make_shared<RecordingShellPort>();
    std::shared_ptr<PortLog> log = std::make_shared<PortLog>();

    core::CorePorts ports() const
    {
        return core::CorePorts { std::make_shared<RecordingNetworkPort>(
                                     RecordingNetworkPort::Options { .log = log }),
            shell, std::make_shared<RecordingInputPort>(log), std::make_shared<RecordingClipboardPort>(log),
            std::make_shared<RecordingVideoPort>(log), std::make_shared<RecordingRelayPort>(log) };
    }
};

} // namespace velmora::testing
