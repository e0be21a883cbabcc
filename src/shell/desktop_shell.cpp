#include "shell/desktop_shell.hpp"

#include "base/async/program_thread.hpp"
#include "base/log.hpp"
#include "model/payload/events.hpp"
#include "shell/autostart_guard.hpp"
#include "shell/shell_config.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmora::shell {
namespace {

const std::string main_label(main_window_label);
constexpr std::string_view null_answer = "null";

// The capability ids whose settings page exists on some system; every other id has none.
bool has_settings_page(std::string_view capability_id)
{
    return capability_id == "notifications" || capability_id == "network"
        || capability_id == "networkSettings";
}

Result<void> open_settings_page_unavailable(std::string_view capability_id)
{
    if (!has_settings_page(capability_id))
        return fail("This capability does not require a Windows permission request");
    return fail("Opening system settings is not available on this computer yet");
}

// The text argument `key` of a command's JSON arguments.
Result<std::string> text_argument(
    std::string_view command, std::string_view arguments_json, std::string_view key)
{
    const nlohmann::json arguments = nlohmann::json::parse(arguments_json, nullptr, false);
    if (!arguments.is_object()) return fail_format("Command {} needs an object of arguments", command);
    const auto found = arguments.find(key);
    if (found == arguments.end() || found->is_null())
        return fail_format("Command {} is missing the argument {}", command, key);
    if (!found->is_string()) return fail_format("Command {}: the argument {} must be a text", command, key);
    return found->get<std::string>();
}

// How many pulse events the pulse page says it has received; a page that does not say has
// received none.
std::uint64_t pulses_received(std::string_view arguments_json)
{
    const nlohmann::json arguments = nlohmann::json::parse(arguments_json, nullptr, false);
    if (!arguments.is_object()) return 0;
    const auto found = arguments.find("pulses");
    return found != arguments.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

std::shared_ptr<core::ProcessFlags> flags_of(ShellCore& core)
{
    auto flags = core.process_flags();
    return flags ? flags : std::make_shared<core::ProcessFlags>();
}

// Without the core's runtime each wait gets a thread of its own.
RuntimeDelay delay_of(ShellCore& core)
{
    if (auto delay = core.runtime_delay()) return delay;
    return [](std::chrono::milliseconds delay, std::function<void()> work) {
        std::thread([delay, work = std::move(work)] {
            async::set_current_thread_name("velmora-delay");
            std::this_thread::sleep_for(delay);
            work();
        }).detach();
    };
}

} // namespace

DesktopShell::DesktopShell(platform::ShellHost& host, ShellCore& core, ShellOptions options)
    : m_loop(host.loop())
    , m_host(host.windows())
    , m_tray(host.tray())
    , m_notifier(host.notifier())
    , m_core(core)
    , m_options(std::move(options))
    , m_flags(flags_of(core))
    , m_pulse(m_loop, m_host, *m_flags, delay_of(core))
    , m_windows(m_loop, m_host, *m_flags, [this] { bring_main_window_to_front(); })
{
    if (!m_options.open_capability_settings)
        m_options.open_capability_settings = open_settings_page_unavailable;
}

DesktopShell::~DesktopShell() = default;

platform::ShellHandlers DesktopShell::handlers()
{
    platform::ShellHandlers handlers;
    handlers.loop.setup = [this] { return setup_app(); };
    handlers.windows.invoke = [this](platform::BridgeCall call, platform::BridgeReply reply) {
        invoke(std::move(call), std::move(reply));
    };
    handlers.windows.close_requested = [this](std::string_view label) { return on_close_requested(label); };
    handlers.loop.exit_requested = [this] { return on_exit_requested(); };
    handlers.loop.exited = [this] { on_exited(); };
    // A termination signal takes the tray's exit path, so held keys are released and the
    // cursor comes back.
    handlers.loop.terminate_requested = [this] { exit_from_tray(); };
    handlers.windows.minimized = [this](std::string_view label) {
        if (label == main_window_label) hide_if_minimized();
    };
    handlers.windows.probe_report
        = [this](std::string_view label, std::string_view report) { on_probe_report(label, report); };
    handlers.windows.page_failed = [this](std::string_view label, std::string_view,
                                       platform::PageRecovery recovery) { on_page_failed(label, recovery); };
    return handlers;
}

Result<void> DesktopShell::setup_app()
{
    if (auto started = m_core.start(*this); !started)
        return fail(Error::wrap("could not start the core", std::move(started.error())));
    if (m_host.has_window(main_label)) m_host.set_maximizable(main_label, false);
    if (m_options.start_minimize_watcher)
        m_minimize_watcher = m_options.start_minimize_watcher([this] { return hide_if_minimized(); });
    if (auto tray = m_tray.show(tray_icon(), [this](std::string_view id) { handle_tray_menu_event(id); });
        !tray)
        return fail(Error::wrap("could not create the tray icon", std::move(tray.error())));
    auto pulse
        = m_options.ensure_pulse_window ? m_options.ensure_pulse_window() : m_pulse.ensure_pulse_window();
    if (!pulse)
        VELMORA_WARN(log_targets::lib, "clipboard pulse overlay is unavailable: {}", pulse.error());
    else
        m_pulse.prime_pulse_window();
    if (auto network = m_core.start_network(); !network)
        return fail(Error::wrap("could not start networking", std::move(network.error())));

    // Any value of the variable, the empty one included, keeps launch at login as it is.
    if (m_core.startup_settings().run_at_startup && !autostart_disabled(*m_options.environment)
        && m_options.autostart) {
        if (auto enabled = m_options.autostart->enable(); !enabled)
            VELMORA_WARN(log_targets::lib, "could not enable autostart: {}", enabled.error());
    }

    const bool minimized_flag_given
        = std::ranges::find(m_options.arguments, minimized_flag) != m_options.arguments.end();
    // Without complete permissions "main" stays shown: it holds the permission page.
    if (m_core.permissions_complete()
        && (minimized_flag_given || m_core.startup_settings().launch_minimized)) {
        // A window hidden where nobody can find it is no start at all.
        if (m_core.first_start()) {
            VELMORA_INFO(
                log_targets::lib, "showing the main window: this is the first start on this computer");
        } else if (!m_tray.host_present()) {
            VELMORA_INFO(log_targets::lib,
                "showing the main window: no tray host is on the session bus to show the tray icon");
        } else {
            hide_main_window_to_tray();
        }
    }
    return {};
}

void DesktopShell::handle_tray_menu_event(std::string_view item_id)
{
    if (item_id == tray_open_item)
        bring_main_window_to_front();
    else if (item_id == tray_exit_item)
        exit_from_tray();
}

void DesktopShell::exit_from_tray()
{
    m_core.set_exiting();
    m_core.stop_discovery();
    m_core.show_cursor();
    m_loop.request_exit(0);
}

platform::CloseDecision DesktopShell::on_close_requested(std::string_view label)
{
    if (label != main_window_label || m_core.exiting()) return platform::CloseDecision::Allow;
    hide_main_window_to_tray();
    // A window that goes on its close button looks like a program that ended: the first time,
    // say where it went.
    if (!std::exchange(m_told_close_hides, true))
        m_notifier.notify(std::string(close_hides_notice_title), std::string(close_hides_notice_body));
    return platform::CloseDecision::Refuse;
}

platform::CloseDecision DesktopShell::on_exit_requested()
{
    if (m_core.exiting()) return platform::CloseDecision::Allow;
    hide_main_window_to_tray();
    return platform::CloseDecision::Refuse;
}

void DesktopShell::on_exited()
{
    m_minimize_watcher.reset();
    m_core.set_exiting();
    m_core.release_remote_held_input();
    m_core.stop_discovery();
    m_core.show_cursor();
}

void DesktopShell::on_second_instance()
{
    bring_main_window_to_front();
}

bool DesktopShell::hide_if_minimized()
{
    if (!m_host.has_window(main_label)) return false;
    if (m_host.is_minimized(main_label)) m_host.hide_window(main_label);
    return true;
}

void DesktopShell::invoke(platform::BridgeCall call, platform::BridgeReply reply)
{
    if (answer_shell_command(call, reply)) return;
    const std::string name = call.command;
    CoreCommand command { std::move(call.command), std::move(call.arguments_json),
        std::move(call.window_label) };
    // The reply is copied so that a core that declines leaves it with us to answer.
    if (!m_core.dispatch(std::move(command), reply)) reply(fail_format("Command {} not found", name));
}

bool DesktopShell::answer_shell_command(const platform::BridgeCall& call, const platform::BridgeReply& reply)
{
    const std::string_view name = call.command;
    if (name == "show_main_window") {
        bring_main_window_to_front();
    } else if (name == "hide_main_window") {
        hide_main_window_to_tray();
    } else if (name == "exit_app") {
        // The window's own way out, for desktops where no tray shows the icon.
        if (call.window_label != main_window_label) {
            reply(fail("Only the main window can end Velmora"));
            return true;
        }
        reply(std::string(null_answer));
        exit_from_tray();
        return true;
    } else if (name == "edge_pulse_ready") {
        if (call.window_label == pulse_window_label) {
            m_pulse.page_ready(pulses_received(call.arguments_json));
            if (m_options.on_edge_pulse_ready)
                m_options.on_edge_pulse_ready();
            else
                VELMORA_DEBUG(log_targets::lib, "edge pulse webview is ready");
        }
    } else if (name == "get_latest_video_frame") {
        std::optional<std::string> latest;
        {
            std::lock_guard lock(m_latest_video_frame.mutex);
            latest = m_latest_video_frame.payload;
        }
        reply(latest ? std::move(*latest) : std::string(null_answer));
        return true;
    } else if (name == "recheck_permissions") {
        m_core.request_permission_recheck();
    } else if (name == "request_capability") {
        auto capability = text_argument(name, call.arguments_json, "capabilityId");
        if (!capability) {
            reply(fail(std::move(capability.error())));
            return true;
        }
        if (auto opened = m_options.open_capability_settings(*capability); !opened) {
            reply(fail(std::move(opened.error())));
            return true;
        }
        m_core.request_permission_recheck();
    } else if (name == "toggle_pip_fullscreen") {
        // The core's dispatcher records the new state in the lease; a core without one leaves
        // the window to us.
        if (m_core.dispatch(CoreCommand { call.command, call.arguments_json, call.window_label }, reply))
            return true;
        auto switched = switch_pip_fullscreen();
        reply(
            switched ? Result<std::string>(*switched ? "true" : "false") : fail(std::move(switched.error())));
        return true;
    } else {
        return false;
    }
    reply(std::string(null_answer));
    return true;
}

void DesktopShell::emit_event(std::string event, std::string payload_json)
{
    if (event == model::snapshot_event)
        return post_latest(m_pending_snapshot, std::move(event), std::move(payload_json));
    if (event == model::video_frame_event) {
        {
            std::lock_guard lock(m_latest_video_frame.mutex);
            m_latest_video_frame.payload = payload_json;
        }
        return post_latest(m_pending_video_frame, std::move(event), std::move(payload_json));
    }
    m_host.emit_all(std::move(event), std::move(payload_json));
}

// Snapshots come in bursts (every sighting builds one) and preview frames (hundreds of KB
// each) faster than a busy main loop may take them: the loop takes the newest when it gets to
// the post, and one stored after that queues the next post, so the last one always arrives.
void DesktopShell::post_latest(PendingEvent& pending, std::string event, std::string payload_json)
{
    bool queue_post = false;
    {
        std::lock_guard lock(pending.mutex);
        queue_post = !pending.payload.has_value();
        pending.payload = std::move(payload_json);
    }
    if (!queue_post) return;
    m_loop.post([this, &pending, event = std::move(event)] {
        std::optional<std::string> latest;
        {
            std::lock_guard lock(pending.mutex);
            latest.swap(pending.payload);
        }
        if (!latest) return;
        if (event == model::snapshot_event) return deliver_snapshot(std::move(*latest));
        m_host.emit_all(event, std::move(*latest));
    });
}

// Only the pages that show a snapshot get one, and "main" only while it is shown: a hidden page
// would otherwise rebuild its view for every sighting on the network. It gets the newest one
// as it shows again.
void DesktopShell::deliver_snapshot(std::string payload_json)
{
    std::vector<std::string> labels { std::string(pip_window_label) };
    if (m_host.is_visible(main_label)) {
        m_snapshot_withheld_from_main.reset();
        labels.emplace_back(main_label);
    } else {
        m_snapshot_withheld_from_main = payload_json;
    }
    m_host.emit_to(std::move(labels), std::string(model::snapshot_event), std::move(payload_json));
}

// The host has logged what happened; the person hears of it too, since a window that went
// blank and came back has lost what it showed (an open page, a half-typed name).
void DesktopShell::on_page_failed(std::string_view label, platform::PageRecovery recovery)
{
    // The overlay shows nothing between pulses: its reload goes unnoticed.
    if (label == pulse_window_label) return m_pulse.page_lost();
    if (recovery == platform::PageRecovery::Reloaded)
        show_desktop_notification(std::string(page_reloaded_title), std::string(page_reloaded_body));
    else
        show_desktop_notification(std::string(page_lost_title), std::string(page_lost_body));
}

void DesktopShell::show_desktop_notification(std::string title, std::string body)
{
    m_notifier.notify(std::move(title), std::move(body));
}

void DesktopShell::bring_main_window_to_front()
{
    m_host.unminimize_window(main_label);
    m_host.show_window(main_label);
    m_host.focus_window(main_label);
    // Queued after the show, so "main" counts as shown from here on.
    m_loop.post([this] {
        if (!m_snapshot_withheld_from_main) return;
        std::string latest = std::move(*m_snapshot_withheld_from_main);
        m_snapshot_withheld_from_main.reset();
        m_host.emit_to({ std::string(main_label) }, std::string(model::snapshot_event), std::move(latest));
    });
}

void DesktopShell::hide_main_window_to_tray()
{
    m_host.hide_window(main_label);
}

void DesktopShell::open_approval_window()
{
    m_windows.open_approval_window();
}

void DesktopShell::close_approval_window()
{
    m_windows.close_approval_window();
}

void DesktopShell::request_show_pip_window(bool fullscreen)
{
    m_windows.request_show_pip_window(fullscreen);
}

void DesktopShell::request_close_pip_window()
{
    {
        std::lock_guard lock(m_latest_video_frame.mutex);
        m_latest_video_frame.payload.reset();
    }
    m_windows.request_close_pip_window();
}

void DesktopShell::request_clipboard_pulse(const model::ClipboardPulseEvent& pulse)
{
    m_pulse.request_clipboard_pulse(pulse);
}

void DesktopShell::request_connection_pulse(const model::ConnectionPulseEvent& pulse)
{
    m_pulse.request_connection_pulse(pulse);
}

Result<bool> DesktopShell::switch_pip_fullscreen()
{
    return m_windows.switch_pip_fullscreen();
}

// Test builds only: the page probe reports what it shows, and asks for a snapshot event, a
// notification, a pulse or the remote view as the core would.
void DesktopShell::on_probe_report(std::string_view label, std::string_view report_json)
{
    VELMORA_INFO(log_targets::lib, "page probe {}: {}", label, report_json);
    const nlohmann::json report = nlohmann::json::parse(report_json, nullptr, false);
    if (!report.is_object()) return;
    const std::string kind = report.value("kind", "");
    if (kind == "notify") {
        show_desktop_notification(report.value("title", ""), report.value("body", ""));
    } else if (kind == "clipboard_pulse") {
        // What an incoming clipboard from a computer on the right asks for.
        model::ClipboardPulseEvent pulse;
        pulse.originName = report.value("from", "Desk");
        pulse.direction = model::ScreenEdge::Right;
        pulse.formats = { "text/plain" };
        request_clipboard_pulse(pulse);
    } else if (kind == "open_remote_view") {
        // What a granted lease asks of the viewer's shell.
        request_show_pip_window(true);
    } else if (kind == "close_remote_view") {
        request_close_pip_window();
    } else if (kind == "listening") {
        m_core.dispatch(
            CoreCommand { "get_snapshot", "{}", std::string(label) }, [this](Result<std::string> snapshot) {
                if (snapshot) emit_event("velmora://snapshot", std::move(*snapshot));
            });
    }
}

} // namespace velmora::shell
