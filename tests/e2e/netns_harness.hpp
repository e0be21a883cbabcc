#pragma once
// Test support: simulated computers in network namespaces, for end-to-end tests.
//
//   auto lan = velmora::e2e::NamespaceLan::create({ .nodes = 2, .with_avahi = true });
//   if (!lan) GTEST_SKIP() << lan.error();               // not root, no iproute2, ...
//   auto peer = lan->spawn(0, { "/usr/bin/python3", "peer.py" });
//   peer->write_line("hello");
//   auto line = peer->read_line(std::chrono::seconds(5)); // nullopt on timeout or EOF
//
// Layout: one bridge namespace holding br0, and per node a namespace with lo and eth0 (a veth
// into the bridge), address 10.213.36.<index+1>/24. Broadcast and multicast stay on that
// bridge; the machine's own namespace sees none of it. With with_avahi each node gets a
// private D-Bus system bus and an avahi-daemon (its own mount namespace with a private
// /run/avahi-daemon); processes spawned in the node get DBUS_SYSTEM_BUS_ADDRESS pointing at
// that bus, so libavahi-client and python3-zeroconf meet that node's daemon only.
//
// Bounds and teardown: every wait takes a timeout, and a watchdog kills every process of the
// run once `run_limit` has passed. The destructor kills each namespace's processes (by pid,
// `ip netns pids`) and deletes the namespaces by name, also after a failed assertion.
// Children die with the test process (PR_SET_PDEATHSIG). Names are "vme2e-<pid>-<n>"; each
// create() first sweeps namespaces of that prefix whose creating process is gone, which
// cleans up after a test that was killed. scripts or people can run the same sweep with
// tests/e2e/netns-sweep.
//
// POSIX calls are fine here: this is test support, not program code.

#include "support/node_driver.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::e2e {

using Seconds = std::chrono::seconds;
using Milliseconds = std::chrono::milliseconds;

struct LanOptions {
    std::size_t nodes = 2;
    bool with_avahi = false;
    // The whole run: after it, every process of the run is killed.
    Seconds run_limit { 120 };
    // How long a daemon may take to come up.
    Seconds daemon_start_limit { 10 };
};

// A process in a node, with its standard input and output as pipes; standard error goes to a
// file in the node's directory. Killed (SIGKILL) and reaped when dropped.
class NodeProcess final : public testing::NodeLines {
public:
    NodeProcess(int pid, int stdin_fd, int stdout_fd, std::string stderr_path);
    ~NodeProcess();
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    int pid() const { return m_pid; }
    bool write_line(std::string_view line) override;
    // Closes standard input (the process sees end of file).
    void close_input();
    // One line without its end, or nullopt on timeout or end of file.
    std::optional<std::string> read_line(Milliseconds timeout) override;
    // Reads lines until one contains `text` (returned) or the time is up.
    std::optional<std::string> read_until(std::string_view text, Milliseconds timeout);
    // Waits for the exit, reading its output into the buffer meanwhile; the exit status, or
    // nullopt on timeout.
    std::optional<int> wait_exit(Milliseconds timeout);
    void kill();
    std::string stderr_text() const;

private:
    int m_pid;
    int m_stdin;
    int m_stdout;
    std::string m_stderr_path;
    std::string m_buffer;
    bool m_reaped = false;
};

struct LanNode {
    std::string netns; // namespace name
    std::string address; // "10.213.36.1"
    std::string directory; // scratch directory of the node
    std::string bus_address; // "unix:path=..." when with_avahi
};

class NamespaceLan {
public:
    // The error says why the network cannot be made (a test skips with it).
    static std::expected<std::unique_ptr<NamespaceLan>, std::string> create(LanOptions options);
    ~NamespaceLan();
    NamespaceLan(const NamespaceLan&) = delete;
    NamespaceLan& operator=(const NamespaceLan&) = delete;

    const LanNode& node(std::size_t index) const { return m_nodes.at(index); }
    std::size_t size() const { return m_nodes.size(); }
    const std::string& run_directory() const { return m_directory; }

    // Starts argv (argv[0] looked up in PATH) inside node `index`, with `environment` added to
    // ours and DBUS_SYSTEM_BUS_ADDRESS set to the node's bus.
    std::expected<std::unique_ptr<NodeProcess>, std::string> spawn(std::size_t index,
        const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {});

    // Runs a command inside node `index` to its end (bounded by `limit`), as run_command does;
    // for changing the node's addresses and routes ("ip addr add ...").
    std::expected<std::string, std::string> run_in(
        std::size_t index, const std::vector<std::string>& argv, Seconds limit = Seconds(10)) const;

    // Stops and starts the node's avahi-daemon (the bus stays).
    std::expected<void, std::string> restart_avahi(std::size_t index);
    std::expected<void, std::string> stop_avahi(std::size_t index);
    std::expected<void, std::string> start_avahi(std::size_t index);

    // Runs `body` on the calling thread inside node `index`'s network namespace, then returns
    // the thread to its own. A socket keeps the namespace it was made in, so a connection opened
    // here goes on reaching the node's services. That matters for X: a server listens on an
    // abstract socket of its own namespace, and display numbers are only unique within one, so
    // ":0" from outside may reach another namespace's server of the same number.
    std::expected<void, std::string> run_inside(std::size_t index, const std::function<void()>& body) const;

    // Sets the node's eth0 down (cut off the bridge, as an unplugged cable) or up again; the
    // address stays configured and comes back with the link.
    std::expected<void, std::string> set_link_up(std::size_t index, bool up);

    // Removes namespaces "vme2e-<pid>-..." whose process is gone; returns how many.
    static std::size_t sweep_stale_namespaces();

private:
    explicit NamespaceLan(LanOptions options);
    std::expected<void, std::string> build();
    std::expected<void, std::string> start_bus(std::size_t index);
    void teardown();

    LanOptions m_options;
    std::string m_prefix;
    std::string m_bridge;
    std::string m_directory;
    std::vector<LanNode> m_nodes;
    std::vector<std::string> m_namespaces; // every namespace made, bridge included
    std::map<std::size_t, std::unique_ptr<NodeProcess>> m_buses;
    std::map<std::size_t, std::unique_ptr<NodeProcess>> m_avahi;
    struct Watchdog;
    std::unique_ptr<Watchdog> m_watchdog;
};

// The peak resident size (VmHWM, KiB) of a running process, or nullopt when it cannot be read.
std::optional<long> peak_memory_kib(int pid);

// Runs a command to its end (bounded by `limit`), returning its standard output, or an error
// with its exit status and standard error.
std::expected<std::string, std::string> run_command(
    const std::vector<std::string>& argv, Seconds limit = Seconds(10));

} // namespace velmora::e2e
