#pragma once
// The tests' one fake of each of the core's ports: every call is kept, in order, and answers can
// be set. The network port's is in recording_network_port.hpp.

#include "core/ports/core_ports.hpp"
#include "support/recording_network_port.hpp"

#include <functional>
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

// Every call goes to the log; the displays and the routing answer are the test's. A test's
// receiver can also let go of what a sender's link held when the core asks.
class RecordingInputPort final : public core::InputPort {
public:
    using SenderRelease = std::function<void(std::string_view sender, std::string_view link)>;

    explicit RecordingInputPort(std::shared_ptr<PortLog> log = std::make_shared<PortLog>())
        : m_log(std::move(log))
    {
    }
    void release_remote_held_input() override { m_log->record("release_remote_held_input"); }
    void release_sender_session_input(std::string_view sender, std::string_view link) override
    {
        m_log->record("release_sender_session_input " + std::string(sender) + " " + std::string(link));
        if (m_sender_release) m_sender_release(sender, link);
    }
    void show_cursor() override { m_log->record("show_cursor"); }
    std::vector<model::DisplayInfo> list_local_displays() const override
    {
        std::lock_guard lock(m_mutex);
        if (m_displays.empty()) return core::InputPort::list_local_displays();
        return m_displays;
    }
    std::optional<model::ScreenEdge> first_hop_toward(const std::vector<model::LayoutNode>& layout,
        std::string_view from, std::string_view to) const override
    {
        std::lock_guard lock(m_mutex);
        m_hop_asked = { layout.size(), std::string(from) + ">" + std::string(to) };
        return m_first_hop;
    }

    // Scripted answers. The release is set before the port is handed to a core.
    void on_sender_release(SenderRelease release) { m_sender_release = std::move(release); }
    // What this computer reports as its monitors from now on; none: the fallback display.
    void set_displays(std::vector<model::DisplayInfo> displays)
    {
        std::lock_guard lock(m_mutex);
        m_displays = std::move(displays);
    }
    void set_first_hop(std::optional<model::ScreenEdge> hop)
    {
        std::lock_guard lock(m_mutex);
        m_first_hop = hop;
    }
    // The layout's size and "from>to" of the last routing question.
    std::pair<std::size_t, std::string> first_hop_asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_hop_asked;
    }

private:
    std::shared_ptr<PortLog> m_log;
    SenderRelease m_sender_release;
    mutable std::mutex m_mutex;
    std::vector<model::DisplayInfo> m_displays;
    std::optional<model::ScreenEdge> m_first_hop;
    mutable std::pair<std::size_t, std::string> m_hop_asked;
};

// Every call goes to the log; an apply succeeds at once unless the test answers it.
class RecordingClipboardPort final : public core::ClipboardPort {
public:
    using Apply
        = std::function<Result<void>(const protocol::ClipboardBundle& bundle, const std::string& sender)>;

    explicit RecordingClipboardPort(std::shared_ptr<PortLog> log = std::make_shared<PortLog>())
        : m_log(std::move(log))
    {
    }
    Result<void> start_watcher() override
    {
        m_log->record("start_watcher");
        return {};
    }
    Result<void> apply_clipboard_bundle(protocol::ClipboardBundle bundle, std::string sender) override
    {
        m_log->record("apply_clipboard_bundle " + sender);
        if (m_apply) return m_apply(bundle, sender);
        return {};
    }

    // Set before the port is handed to a core.
    void answer_applies(Apply apply) { m_apply = std::move(apply); }

private:
    std::shared_ptr<PortLog> m_log;
    Apply m_apply;
};

// The viewer's calls go to the log; the target's frames come from the test's streamer, and
// without one the port refuses to stream, as the core's own default does.
class RecordingVideoPort final : public core::VideoPort {
public:
    using Streamer = std::function<async::Task<Result<void>>(
        secure::SecureLink& link, model::VideoLease lease, bool over_relay)>;

    explicit RecordingVideoPort(std::shared_ptr<PortLog> log = std::make_shared<PortLog>())
        : m_log(std::move(log))
    {
    }
    async::Task<void> run_remote_view_stream(model::VideoLease lease) override
    {
        m_log->record("run_remote_view_stream " + lease.id);
        co_return;
    }
    async::Task<Result<void>> stream_preview_frames(
        secure::SecureLink& link, model::VideoLease lease, bool over_relay) override
    {
        if (!m_streamer) return core::VideoPort::stream_preview_frames(link, std::move(lease), over_relay);
        return m_streamer(link, std::move(lease), over_relay);
    }

    // Set before the port is handed to a core. The streamer is called, not kept by the stream:
    // the task it returns must not refer to the function object.
    void stream_with(Streamer streamer) { m_streamer = std::move(streamer); }

private:
    std::shared_ptr<PortLog> m_log;
    Streamer m_streamer;
};

// Policy changes go to the log; sessions are opened by the test's opener, and without one fail
// as with no relay worker.
class RecordingRelayPort final : public core::RelayPort {
public:
    using Opener = std::function<async::Task<Result<std::unique_ptr<secure::RelayStream>>>(
        core::OpenSessionRequest request)>;

    explicit RecordingRelayPort(std::shared_ptr<PortLog> log = std::make_shared<PortLog>())
        : m_log(std::move(log))
    {
    }
    void relay_policy_changed() override { m_log->record("relay_policy_changed"); }
    async::Task<Result<std::unique_ptr<secure::RelayStream>>> open_session(
        core::OpenSessionRequest request) override
    {
        Opener opener;
        {
            std::lock_guard lock(m_mutex);
            opener = m_opener;
        }
        if (!opener) return core::RelayPort::open_session(std::move(request));
        return opener(std::move(request));
    }

    // May be set while the port is in use (once the node knows its own id).
    void open_sessions_with(Opener opener)
    {
        std::lock_guard lock(m_mutex);
        m_opener = std::move(opener);
    }

private:
    std::shared_ptr<PortLog> m_log;
    mutable std::mutex m_mutex;
    Opener m_opener;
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
