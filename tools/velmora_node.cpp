// velmora-node: a headless Velmora for tests and debugging. It runs the core start with
// permissions complete, on the simulated platform or (--platform x11, or windows in the Windows
// build) with the clipboard, monitors, screen and keyboard and mouse sharing of the desktop (the
// X server at $DISPLAY; the Windows session's desktop), and speaks JSON
// lines:
//   stdout, first: {"event":"ready","deviceId":"...","publicKey":"...","tcpPort":N,"udpPort":N}
//   stdin:         {"id":N,"cmd":"<command>","args":{...}}
//   stdout:        {"id":N,"ok":<answer>} or {"id":N,"error":"<message>"}, and every event
//   stdin:         {"id":N,"cmd":"node_lan_peers"} -> the LAN peer table, answered by the node
//   stdin:         {"id":N,"cmd":"node_copy_text","args":{"text":"..."}} -> another program
//                  copies the text (simulated clipboard only)
//   stdin:         {"id":N,"cmd":"node_clipboard_text"} -> the text on the simulated clipboard
//   stdin:         {"id":N,"cmd":"node_send_realtime","args":{"peerId":"...","count":N,
//                  "intervalUs":M}} -> N pointer events to the member, one every M us, answered
//                  once all went with {"sent":[[sequence,us],...],"errors":[...]}
//   stdin:         {"id":N,"cmd":"node_realtime_received"} -> [[sequence,us],...] of the
//                  real-time events that arrived (recorded, not injected); us = monotonic clock
//   stdin:         {"id":N,"cmd":"node_stage_trace"} -> [[point,key,down,ns],...]: the stage
//                  trace's marks so far, which are then forgotten; empty unless
//                  VELMORA_STAGE_TRACE is set (ns = monotonic clock)
//   stdin:         {"id":N,"cmd":"node_request_remote_view","args":{"targetId":"..."}} -> asks
//                  for a remote view of that member, as input moving there does; answered at once
// Logs go to standard error. End of input or SIGTERM shuts the node down with exit code 0.
//
// Discovery (mDNS and the broadcast beacon) runs only with --discovery: the node is started in
// the machine's own namespace by most tests, where nothing may be broadcast.

#include "app/native_backends.hpp"
#include "app/process.hpp"
#include "app/sim_backends.hpp"
#include "base/async/program_thread.hpp"
#include "base/async/runtime.hpp"
#include "base/environment.hpp"
#include "base/log.hpp"
#include "base/stage_trace.hpp"
#include "core/commands/command_dispatcher.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peer.hpp"
#include "core/ports/inert_ports.hpp"
#include "core/snapshot.hpp"
#include "discovery/discovery_network_port.hpp"
#include "model/payload/payload_json.hpp"
#include "network/input_sending.hpp"
#include "node_realtime.hpp"
#include "platform/memory_return.hpp"
#include "platform/open_file_limit.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "platform/sim/sim_displays.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/signal_set.hpp>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmora;

// One line per write, never interleaved, flushed at once: the reader on the other side waits
// for whole lines.
class LineWriter {
public:
    void write(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
};

std::string json_text(std::string_view text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Events, notifications and window requests as lines; the shell's command bodies that need a
// real desktop answer as a desktop without those windows would.
class NodeShell final : public core::ShellPort {
public:
    explicit NodeShell(std::shared_ptr<LineWriter> writer)
        : m_writer(std::move(writer))
    {
    }

    void emit_event(std::string_view event, std::string payload_json) override
    {
        m_writer->write("{\"event\":" + json_text(event) + ",\"payload\":" + payload_json + "}");
    }
    void show_desktop_notification(std::string_view title, std::string_view body) override
    {
        m_writer->write("{\"event\":\"notification\",\"title\":" + json_text(title)
            + ",\"body\":" + json_text(body) + "}");
    }
    void open_approval_window() override { window("show", "approval"); }
    void close_approval_window() override { window("close", "approval"); }
    void bring_main_window_to_front() override { window("show", "main"); }
    void hide_main_window_to_tray() override { window("hide", "main"); }
    void request_show_pip_window(bool fullscreen) override
    {
        window(fullscreen ? "fullscreen" : "show", "pip");
    }
    void request_close_pip_window() override { window("close", "pip"); }
    void request_connection_pulse(model::ConnectionPulseEvent pulse) override
    {
        emit_event(model::connection_pulse_event, model::connection_pulse_json(pulse));
    }
    Result<void> set_autostart(bool) override { return {}; }
    void on_edge_pulse_ready() override { }
    Result<void> open_capability_settings(std::string_view) override
    {
        return fail(core::not_available_text);
    }
    Result<bool> switch_pip_fullscreen() override { return fail("Remote view is not open"); }

private:
    void window(std::string_view action, std::string_view label)
    {
        m_writer->write(
            "{\"event\":\"window\",\"action\":" + json_text(action) + ",\"label\":" + json_text(label) + "}");
    }
    std::shared_ptr<LineWriter> m_writer;
};

enum class DiscoveryChoice { Off, On };
enum class NodePlatform { Sim, Desktop };

struct Options {
    DiscoveryChoice discovery = DiscoveryChoice::Off;
    // Moves the beacon off its port, so that namespace tests can keep two nodes' beacons apart.
    std::optional<std::uint16_t> beacon_port;
    NodePlatform platform = NodePlatform::Sim;
    std::vector<platform::sim::DisplaySize> displays { { 1920, 1080 } };
};

Result<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--no-discovery") {
            options.discovery = DiscoveryChoice::Off;
        } else if (argument == "--discovery") {
            options.discovery = DiscoveryChoice::On;
        } else if (argument == "--beacon-port") {
            if (i + 1 == argc) return fail("--beacon-port needs a port");
            unsigned long port = std::strtoul(argv[++i], nullptr, 10);
            if (port == 0 || port > 65535) return fail_format("--beacon-port `{}` is not a port", argv[i]);
            options.beacon_port = static_cast<std::uint16_t>(port);
        } else if (argument == "--displays" || argument.starts_with("--displays=")) {
            std::string_view value;
            if (argument == "--displays") {
                if (i + 1 == argc) return fail("--displays needs WxH[,WxH...]");
                value = argv[++i];
            } else {
                value = argument.substr(std::string_view("--displays=").size());
            }
            auto sizes = platform::sim::parse_display_sizes(value);
            if (!sizes) return fail(std::move(sizes.error()));
            options.displays = std::move(*sizes);
        } else if (argument == "--platform") {
            const std::string_view desktop = app::native_backend().platform;
            if (i + 1 == argc) return fail_format("--platform needs sim or {}", desktop);
            std::string_view value = argv[++i];
            if (value == "sim")
                options.platform = NodePlatform::Sim;
            else if (value == desktop)
                options.platform = NodePlatform::Desktop;
            else
                return fail_format("unknown platform `{}`; use sim or {}", value, desktop);
        } else {
            return fail_format("unknown argument `{}`; usage: velmora-node [--discovery | --no-discovery] "
                               "[--beacon-port N] [--displays WxH[,WxH...]] [--platform sim|{}]",
                argument, app::native_backend().platform);
        }
    }
    return options;
}

// Wakes main once, from the input reader or the signal handler.
class StopRequest {
public:
    void request()
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_requested; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_requested = false;
};

// Commands answered after the node began to stop are still written; those not yet answered
// when it stops get the cancellation answer from the core.
class InFlight {
public:
    void begin()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    void end()
    {
        std::lock_guard lock(m_mutex);
        if (--m_count == 0) m_idle.notify_all();
    }
    void wait_idle(std::chrono::steady_clock::duration limit)
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait_for(lock, limit, [&] { return m_count == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_count = 0;
};

struct Session {
    std::shared_ptr<LineWriter> writer;
    std::shared_ptr<core::AppCore> core;
    std::shared_ptr<core::CommandDispatcher> dispatcher;
    std::shared_ptr<platform::SimClipboard> sim_clipboard; // none on the desktop platform
    std::shared_ptr<const network::NetworkContext> network;
    std::shared_ptr<node::RecordingLinkHandlers> realtime_record;
    InFlight in_flight;
    StopRequest stop;
    // Held while a line is dispatched; main takes it to end dispatching before teardown.
    std::mutex dispatch_mutex;
    bool dispatching = true;
};

nlohmann::json optional_text(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json();
}

// The table as the node sees it, for tests that follow discovery without the front end.
nlohmann::json lan_peers_json(core::AppCore& core)
{
    std::vector<core::LanPeer> peers = core.lan_peers().entries();
    nlohmann::json list = nlohmann::json::array();
    for (const core::LanPeer& peer : peers) {
        list.push_back({ { "id", peer.id }, { "name", peer.name }, { "publicKey", peer.public_key },
            { "address", peer.address.ip.to_string() }, { "tcpPort", peer.address.tcp_port },
            { "udpPort", peer.address.udp_port }, { "groupId", optional_text(peer.group_id) },
            { "groupName", optional_text(peer.group_name) }, { "groupCount", peer.group_count },
            { "contact", peer.last_contact.has_value() },
            { "latencyMs", peer.latency_ms ? nlohmann::json(*peer.latency_ms) : nlohmann::json(nullptr) } });
    }
    return list;
}

// The simulated clipboard's text; null when it holds none.
nlohmann::json sim_clipboard_text(platform::SimClipboard& clipboard)
{
    auto reader = clipboard.open_reader();
    if (!reader) return nullptr;
    auto formats = (*reader)->available_formats();
    if (!formats || std::ranges::find(*formats, platform::ClipboardFormat::Text) == formats->end())
        return nullptr;
    auto bytes = (*reader)->read(platform::ClipboardFormat::Text);
    if (!bytes) return nullptr;
    return std::string(bytes->begin(), bytes->end());
}

// The node's own commands on the simulated clipboard; false for any other command.
bool handle_clipboard_line(
    Session& session, const std::string& id, const std::string& name, const nlohmann::json& request)
{
    if (name != "node_copy_text" && name != "node_clipboard_text") return false;
    if (!session.sim_clipboard) {
        session.writer->write(
            "{\"id\":" + id + ",\"error\":" + json_text("the clipboard is not simulated") + "}");
        return true;
    }
    if (name == "node_clipboard_text") {
        session.writer->write("{\"id\":" + id + ",\"ok\":"
            + sim_clipboard_text(*session.sim_clipboard)
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            + "}");
        return true;
    }
    const auto args = request.find("args");
    if (args == request.end() || !args->is_object() || !args->contains("text")
        || !(*args)["text"].is_string()) {
        session.writer->write(
            "{\"id\":" + id + ",\"error\":" + json_text("node_copy_text needs a text") + "}");
        return true;
    }
    platform::ClipboardContent content;
    content.text = (*args)["text"].get<std::string>();
    session.sim_clipboard->copy_from_other_program(std::move(content));
    session.writer->write("{\"id\":" + id + ",\"ok\":null}");
    return true;
}

// The node's real-time commands; false for any other command.
bool handle_realtime_line(
    Session& session, const std::string& id, const std::string& name, const nlohmann::json& request)
{
    if (name == "node_realtime_received") {
        session.writer->write(
            "{\"id\":" + id + ",\"ok\":" + session.realtime_record->received_json().dump() + "}");
        return true;
    }
    if (name == "node_stage_trace") {
        nlohmann::json marks = nlohmann::json::array();
        if (auto* trace = stage_trace::recorder()) {
            for (const stage_trace::Mark& mark : trace->take())
                marks.push_back({ stage_trace::point_names[static_cast<std::size_t>(mark.point)], mark.key,
                    mark.down, mark.at_ns });
        }
        session.writer->write("{\"id\":" + id + ",\"ok\":" + marks.dump() + "}");
        return true;
    }
    if (name != "node_send_realtime") return false;
    auto burst = node::parse_realtime_burst(request.value("args", nlohmann::json::object()));
    if (!burst) {
        session.writer->write("{\"id\":" + id + ",\"error\":" + json_text(burst.error().chain_text()) + "}");
        return true;
    }
    // Answered when the burst is done; a node that stops first answers nothing.
    struct Answer {
        Session& session;
        std::string id;
        explicit Answer(Session& owner, std::string request_id)
            : session(owner)
            , id(std::move(request_id))
        {
            session.in_flight.begin();
        }
        ~Answer() { session.in_flight.end(); }
    };
    auto answer = std::make_shared<Answer>(session, id);
    const bool started = session.core->tasks().spawn(
        [core = session.core, network = session.network, burst = std::move(*burst),
            answer]() mutable -> async::Task<void> {
            auto result = co_await node::send_realtime_burst(core, network, std::move(burst));
            answer->session.writer->write("{\"id\":" + answer->id
                + ",\"ok\":" + result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}");
        },
        "node real-time burst");
    if (!started)
        session.writer->write("{\"id\":" + id + ",\"error\":" + json_text("the node is stopping") + "}");
    return true;
}

// The proposal runs on the core's tasks; the lease that follows, if any, shows in the snapshot.
void handle_remote_view_line(Session& session, const std::string& id, const nlohmann::json& request)
{
    const auto args = request.find("args");
    if (args == request.end() || !args->is_object() || !args->contains("targetId")
        || !(*args)["targetId"].is_string()) {
        session.writer->write(
            "{\"id\":" + id + ",\"error\":" + json_text("node_request_remote_view needs a targetId") + "}");
        return;
    }
    network::remote_view_proposer(session.network)(session.core, (*args)["targetId"].get<std::string>());
    session.writer->write("{\"id\":" + id + ",\"ok\":null}");
}

void handle_line(Session& session, const std::string& line)
{
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    std::string id = "null";
    if (!request.is_object()) {
        session.writer->write("{\"id\":null,\"error\":" + json_text("request is not a JSON object") + "}");
        return;
    }
    if (auto found = request.find("id"); found != request.end()) id = found->dump();
    auto command = request.find("cmd");
    if (command == request.end() || !command->is_string()) {
        session.writer->write(
            "{\"id\":" + id + ",\"error\":" + json_text("request has no command name") + "}");
        return;
    }
    if (command->get<std::string>() == "node_lan_peers") {
        session.writer->write("{\"id\":" + id + ",\"ok\":"
            + lan_peers_json(*session.core).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            + "}");
        return;
    }
    if (handle_clipboard_line(session, id, command->get<std::string>(), request)) return;
    if (handle_realtime_line(session, id, command->get<std::string>(), request)) return;
    if (command->get<std::string>() == "node_request_remote_view") {
        handle_remote_view_line(session, id, request);
        return;
    }
    core::CommandCall call;
    call.name = command->get<std::string>();
    if (auto arguments = request.find("args"); arguments != request.end()) call.arguments = *arguments;
    if (auto window = request.find("window"); window != request.end() && window->is_string())
        call.window_label = window->get<std::string>();

    auto writer = session.writer;
    session.in_flight.begin();
    bool handled
        = session.dispatcher->invoke_handler(call, [writer, id, &session](core::CommandAnswer answer) {
              if (answer.ok)
                  writer->write("{\"id\":" + id + ",\"ok\":" + answer.text + "}");
              else
                  writer->write("{\"id\":" + id + ",\"error\":" + json_text(answer.text) + "}");
              session.in_flight.end();
          });
    if (!handled) {
        writer->write(
            "{\"id\":" + id + ",\"error\":" + json_text(core::command_not_found_text(call.name)) + "}");
        session.in_flight.end();
    }
}

constexpr std::size_t large_line_bytes = 64 * 1024;

void read_input(std::shared_ptr<Session> session)
{
    async::set_current_thread_name("velmora-commands");
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::lock_guard lock(session->dispatch_mutex);
        if (!session->dispatching) return;
        handle_line(*session, line);
        // A command of megabytes (a large copied text) does not keep its buffer for the next.
        if (line.capacity() > large_line_bytes) std::string().swap(line);
    }
    session->stop.request();
}

int run(int argc, char** argv)
{
    const Environment& environment = process_environment();
    auto settings = log_settings_from(environment);
    // Flushed per line: the Windows C runtime buffers standard error that is a file or a pipe,
    // where the lines of a node still running, or killed, would not be read.
    replace_logger(settings, [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    });

    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "velmora-node: %s\n", options.error().chain_text().c_str());
        return 2;
    }
    if (options->discovery == DiscoveryChoice::Off) VELMORA_INFO(log_targets::lib, "discovery is off");

    if (auto raised = platform::raise_open_file_limit(); !raised)
        VELMORA_WARN(log_targets::lib, "{}", raised.error().chain_text());
    platform::limit_allocator_caching();
    app::install_thread_hooks();
    async::Runtime runtime;
    auto writer = std::make_shared<LineWriter>();
    auto flags = std::make_shared<core::ProcessFlags>();
    flags->set_permissions_complete(true);

    app::BackendOptions backend_options;
    backend_options.secrets = app::SecretStore::Plain;
    backend_options.simulated_displays = options->displays;
    const app::BackendFactory desktop_backend[] = { app::native_backend().factory };
    const app::BackendFactory sim_backend[] = { { "simulated", app::create_sim_backends } };
    auto backends = app::choose_backends(options->platform == NodePlatform::Desktop
            ? std::span<const app::BackendFactory>(desktop_backend)
            : std::span<const app::BackendFactory>(sim_backend),
        backend_options);
    if (!backends) {
        std::fprintf(stderr, "velmora-node: %s\n", backends.error().chain_text().c_str());
        return 2;
    }
    // The node's tests need the desktop's clipboard and screen; the desktop program runs on
    // without them.
    for (const auto* missing : { &backends->clipboard_error, &backends->screen_error }) {
        if (*missing) {
            std::fprintf(stderr, "velmora-node: %s\n", (*missing)->chain_text().c_str());
            return 2;
        }
    }
    auto sim_clipboard = backends->simulated_clipboard;

    app::ProcessChoices choices;
    choices.shell = std::make_shared<NodeShell>(writer);
    choices.flags = flags;
    choices.discovery = options->discovery == DiscoveryChoice::On;
    choices.beacon_port = options->beacon_port;
    // The relay client only when a relay is named: a node never reaches the default relay.
    choices.relay = environment.get("VELMORA_RELAY_URL").has_value();
    auto realtime_record = std::make_shared<node::RecordingLinkHandlers>();
    choices.link_handlers = realtime_record;
    auto process = app::Process::start(runtime, std::move(*backends), std::move(choices));
    if (!process) {
        VELMORA_WARN(log_targets::lib, "core start failed: {}", process.error());
        std::fprintf(stderr, "velmora-node: %s\n", process.error().user_text().c_str());
        return 1;
    }
    auto core = (*process)->core();
    // The ready line comes first, before the network start's first snapshot.
    auto identity = core::device_identity(*core);
    nlohmann::ordered_json ready
        = { { "event", "ready" }, { "deviceId", identity.id }, { "publicKey", identity.publicKey },
              { "tcpPort", core->tcp_port() }, { "udpPort", core->udp_port() } };
    writer->write(ready.dump());
    // The permission monitor is not part of the node: permissions are complete from the start.
    // The relay's tasks start with the network when VELMORA_RELAY_URL names a relay; without one
    // the relay presence loop finds the relay off at every tick.
    if (auto network = (*process)->start_network(); !network) {
        VELMORA_WARN(log_targets::lib, "network start failed: {}", network.error());
        std::fprintf(stderr, "velmora-node: %s\n", network.error().chain_text().c_str());
        (*process)->shutdown();
        return 1;
    }
    // Permissions are complete from the start, so the watcher and input capture start with the
    // network.
    std::optional<input::RunningCapture> capture = (*process)->start_input_capture();
    if (auto watching = core->ports().clipboard->start_watcher(); !watching)
        VELMORA_WARN(log_targets::lib, "the clipboard watcher could not start: {}", watching.error());

    auto session = std::make_shared<Session>();
    session->writer = writer;
    session->core = core;
    session->sim_clipboard = sim_clipboard;
    session->network = (*process)->network_context();
    session->realtime_record = realtime_record;
    session->dispatcher = std::make_shared<core::CommandDispatcher>(core);

    boost::asio::signal_set signals(runtime.executor(), SIGTERM, SIGINT);
    signals.async_wait([session](const boost::system::error_code& error, int) {
        if (!error) session->stop.request();
    });

    // Blocking reads cannot be cancelled portably; the reader is left behind at exit and stops
    // dispatching once the node stops.
    std::thread(read_input, session).detach();
    session->stop.wait();
    VELMORA_INFO(log_targets::lib, "shutting down");

    session->in_flight.wait_idle(core->config().shutdown_wait);
    {
        std::lock_guard lock(session->dispatch_mutex);
        session->dispatching = false;
    }
    boost::system::error_code ignored;
    signals.cancel(ignored);
    (*process)->shutdown();
    // Each step of the stop is logged, so a stop that takes long shows where it was held.
    VELMORA_DEBUG(log_targets::lib, "the core has stopped");
    session->dispatcher.reset();
    session->core.reset();
    core.reset();
    process->reset();
    runtime.stop();
    // The reader left behind may hold the session past this return, and drop it while the
    // process's statics are being destroyed: it keeps nothing whose end does any work.
    session->writer.reset();
    session->sim_clipboard.reset();
    session->network.reset();
    session->realtime_record.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int code = run(argc, argv);
    // The runtime's threads are joined; what follows is the exit itself (and, in sanitized
    // builds, the leak check).
    VELMORA_DEBUG(log_targets::lib, "exiting with code {}", code);
    return code;
}
