#include "platform/sim/sim_shell_host.hpp"

namespace velmora::platform {

SimShellHost::SimShellHost(ShellHostConfig config)
    : m_config(std::move(config))
    , m_main_thread(std::this_thread::get_id())
{
}

void SimShellHost::start(ShellHandlers handlers)
{
    m_handlers = std::move(handlers);
    m_started = true;
    m_main_thread = std::this_thread::get_id();
    for (const auto& attributes : m_config.startup_windows) {
        if (auto created = create_window(attributes); !created) {
            m_ended = true;
            m_exit_code = 1;
            return;
        }
    }
    post([this] {
        record("setup");
        Result<void> set_up = m_handlers.loop.setup ? m_handlers.loop.setup() : Result<void> {};
        if (!set_up) {
            record("setup failed: " + set_up.error().chain_text());
            m_ended = true;
            m_exit_code = 1;
            return;
        }
        m_setup_done = true;
        for (auto& call : std::exchange(m_early_calls, {}))
            post(std::move(call));
    });
}

void SimShellHost::run_until_idle()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty() || m_ended) return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
        if (m_ended && m_handlers.loop.exited) {
            record("exited");
            auto exited = std::exchange(m_handlers.loop.exited, nullptr);
            exited();
        }
    }
}

int SimShellHost::run(ShellHandlers handlers)
{
    start(std::move(handlers));
    run_until_idle();
    return m_ended ? m_exit_code : -1;
}

void SimShellHost::request_exit(int code)
{
    record("request_exit " + std::to_string(code));
    post([this, code] {
        if (m_handlers.loop.exit_requested && m_handlers.loop.exit_requested() == CloseDecision::Refuse) {
            record("exit refused");
            return;
        }
        record("exit allowed");
        m_exit_code = code;
        m_ended = true;
    });
}

void SimShellHost::post(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
}

Result<void> SimShellHost::create_window(const WindowAttributes& attributes)
{
    record("create_window " + attributes.label);
    if (m_failing_windows.contains(attributes.label))
        return fail_format("could not create the window {}", attributes.label);
    if (m_windows.contains(attributes.label))
        return fail_format("a window labelled {} exists already", attributes.label);
    SimWindow window { attributes, attributes.visible, false, attributes.focused };
    window.always_on_top = attributes.always_on_top;
    window.fullscreen = attributes.fullscreen;
    window.shadow = attributes.shadow;
    window.outer_size = { attributes.inner_size.width, attributes.inner_size.height };
    window.build = ++m_builds[attributes.label];
    m_windows.emplace(attributes.label, std::move(window));
    return {};
}

int SimShellHost::builds(std::string_view label) const
{
    const auto found = m_builds.find(label);
    return found == m_builds.end() ? 0 : found->second;
}

namespace {
Result<SimWindow*> existing(SimWindow* window, std::string_view label)
{
    if (!window) return fail_format("no window labelled {}", label);
    return window;
}
} // namespace

Result<void> SimShellHost::show_window_now(std::string_view label)
{
    record("show_window " + std::string(label));
    VELMORA_TRY_ASSIGN(SimWindow * window, existing(find(label), label));
    window->visible = true;
    return {};
}

Result<void> SimShellHost::destroy_window_now(std::string_view label)
{
    record("destroy_window " + std::string(label));
    VELMORA_TRY(existing(find(label), label));
    m_windows.erase(m_windows.find(label));
    return {};
}

Result<void> SimShellHost::set_window_always_on_top(std::string_view label, bool on_top)
{
    record(fmt::format("always_on_top {} {}", label, on_top));
    VELMORA_TRY_ASSIGN(SimWindow * window, existing(find(label), label));
    window->always_on_top = on_top;
    return {};
}

Result<void> SimShellHost::set_window_fullscreen(std::string_view label, bool fullscreen)
{
    record(fmt::format("fullscreen {} {}", label, fullscreen));
    VELMORA_TRY_ASSIGN(SimWindow * window, existing(find(label), label));
    if (m_fullscreen_fails) return fail("the window manager refused full screen");
    window->fullscreen = fullscreen;
    return {};
}

Result<void> SimShellHost::set_window_position(std::string_view label, model::PixelPoint position)
{
    record(fmt::format("position {} {},{}", label, position.x, position.y));
    VELMORA_TRY_ASSIGN(SimWindow * window, existing(find(label), label));
    window->position = position;
    return {};
}

Result<void> SimShellHost::set_window_size(std::string_view label, PhysicalSize size)
{
    record(fmt::format("size {} {}x{}", label, size.width, size.height));
    VELMORA_TRY_ASSIGN(SimWindow * window, existing(find(label), label));
    window->outer_size = size;
    return {};
}

std::optional<PhysicalSize> SimShellHost::window_outer_size(std::string_view label) const
{
    const auto found = m_windows.find(label);
    if (found == m_windows.end()) return std::nullopt;
    return found->second.outer_size;
}

Result<void> SimShellHost::set_window_shadow(std::string_view label, bool shadow)
{
    record(fmt::format("shadow {} {}", label, shadow));
    VELMORA_TRY_ASSIGN(SimWindow * window, existing(find(label), label));
    window->shadow = shadow;
    return {};
}

Result<void> SimShellHost::set_ignore_cursor_events(std::string_view label, bool ignore)
{
    record(fmt::format("ignore_cursor {} {}", label, ignore));
    VELMORA_TRY_ASSIGN(SimWindow * window, existing(find(label), label));
    window->ignores_cursor = ignore;
    return {};
}

Result<void> SimShellHost::set_window_shape(
    std::string_view label, std::optional<std::vector<PhysicalRect>> painted)
{
    record(fmt::format("shape {} {}", label, painted ? std::to_string(painted->size()) : "none"));
    VELMORA_TRY_ASSIGN(SimWindow * window, existing(find(label), label));
    window->shape = std::move(painted);
    return {};
}

bool SimShellHost::has_window(std::string_view label) const
{
    return m_windows.contains(label);
}

bool SimShellHost::is_minimized(std::string_view label) const
{
    const auto found = m_windows.find(label);
    return found != m_windows.end() && found->second.minimized;
}

bool SimShellHost::is_visible(std::string_view label) const
{
    const auto found = m_windows.find(label);
    return found != m_windows.end() && found->second.visible;
}

std::vector<HostMonitor> SimShellHost::monitors() const
{
    return m_monitors;
}
std::optional<model::PixelPoint> SimShellHost::cursor_position() const
{
    return m_cursor;
}

SimWindow* SimShellHost::find(std::string_view label)
{
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : &found->second;
}

void SimShellHost::show_window(std::string label)
{
    post([this, label] {
        record("show_window " + label);
        if (SimWindow* window = find(label)) window->visible = true;
    });
}

void SimShellHost::hide_window(std::string label)
{
    post([this, label] {
        record("hide_window " + label);
        if (SimWindow* window = find(label)) {
            window->visible = false;
            window->focused = false;
        }
    });
}

void SimShellHost::focus_window(std::string label)
{
    post([this, label] {
        record("focus_window " + label);
        if (SimWindow* window = find(label)) window->focused = window->visible;
    });
}

void SimShellHost::unminimize_window(std::string label)
{
    post([this, label] {
        record("unminimize_window " + label);
        if (SimWindow* window = find(label)) window->minimized = false;
    });
}

void SimShellHost::set_maximizable(std::string label, bool maximizable)
{
    post([this, label, maximizable] {
        record("set_maximizable " + label + (maximizable ? " true" : " false"));
        if (SimWindow* window = find(label)) window->attributes.maximizable = maximizable;
    });
}

void SimShellHost::close_window(std::string label)
{
    post([this, label] {
        record("close_window " + label);
        if (!find(label)) return;
        const auto decision = m_handlers.windows.close_requested ? m_handlers.windows.close_requested(label)
                                                                 : CloseDecision::Allow;
        if (decision == CloseDecision::Allow) {
            record("destroyed " + label);
            m_windows.erase(label);
        }
    });
}

void SimShellHost::destroy_window(std::string label)
{
    post([this, label] {
        record("destroy_window " + label);
        m_windows.erase(label);
    });
}

void SimShellHost::emit_all(std::string event, std::string payload_json)
{
    post([this, event = std::move(event), payload = std::move(payload_json)] {
        record("emit " + event);
        SimEvent emitted { event, payload, {} };
        for (const auto& [label, window] : m_windows)
            emitted.labels.push_back(label);
        m_events.push_back(std::move(emitted));
    });
}

void SimShellHost::emit_to(std::vector<std::string> labels, std::string event, std::string payload_json)
{
    post([this, labels = std::move(labels), event = std::move(event), payload = std::move(payload_json)] {
        record("emit " + event);
        SimEvent emitted { event, payload, {} };
        for (const auto& label : labels)
            if (m_windows.contains(label)) emitted.labels.push_back(label);
        m_events.push_back(std::move(emitted));
    });
}

Result<void> SimShellHost::show(const TrayIcon& icon, std::function<void(std::string_view item_id)> chosen)
{
    record("create_tray " + icon.id);
    if (m_tray_failure) return fail(*m_tray_failure);
    m_tray = icon;
    m_tray_chosen = std::move(chosen);
    return {};
}

void SimShellHost::notify(std::string title, std::string body)
{
    post([this, title = std::move(title), body = std::move(body)] {
        record("notify " + title);
        m_notifications.push_back({ title, body });
    });
}

void SimShellHost::user_closes(std::string label)
{
    post([this, label] {
        record("user closes " + label);
        if (!find(label)) return;
        const auto decision = m_handlers.windows.close_requested ? m_handlers.windows.close_requested(label)
                                                                 : CloseDecision::Allow;
        if (decision == CloseDecision::Allow) {
            record("destroyed " + label);
            m_windows.erase(label);
        }
    });
}

void SimShellHost::user_minimizes(std::string label)
{
    post([this, label] {
        if (SimWindow* window = find(label)) window->minimized = true;
    });
}

void SimShellHost::user_chooses_tray_item(std::string id)
{
    post([this, id] {
        record("tray item " + id);
        if (m_tray_chosen) m_tray_chosen(id);
    });
}

void SimShellHost::signal_terminate()
{
    post([this] {
        record("terminate signal");
        if (m_handlers.loop.terminate_requested) m_handlers.loop.terminate_requested();
    });
}

void SimShellHost::page_invokes(
    std::string label, std::string command, std::string arguments_json, std::string tag)
{
    auto call = [this, label, command, arguments_json, tag] {
        record("invoke " + command);
        BridgeReply reply = [this, tag](Result<std::string> answer) {
            post([this, tag, answer = std::move(answer)] {
                std::lock_guard lock(m_mutex);
                if (std::this_thread::get_id() != m_main_thread) ++m_answers_off_main;
                m_answers[tag] = answer ? *answer : "error: " + answer.error().user_text();
            });
        };
        if (m_handlers.windows.invoke)
            m_handlers.windows.invoke(BridgeCall { label, command, arguments_json }, std::move(reply));
    };
    // Like the real host: calls that arrive before set-up finished wait for it.
    post([this, call = std::move(call)]() mutable {
        if (m_setup_done)
            call();
        else
            m_early_calls.push_back(std::move(call));
    });
}

std::vector<std::string> SimShellHost::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::map<std::string, std::string> SimShellHost::answers() const
{
    std::lock_guard lock(m_mutex);
    return m_answers;
}

void SimShellHost::record(std::string call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

} // namespace velmora::platform
