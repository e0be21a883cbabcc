#include "netns_harness.hpp"

#include "support/child_process.hpp"
#include "support/eventually.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::e2e {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view name_prefix = "vme2e-";
constexpr std::string_view subnet = "10.213.36.";

struct Pipe {
    int read = -1;
    int write = -1;
};

std::expected<Pipe, std::string> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    return Pipe { fds[0], fds[1] };
}

void close_fd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The setup of every child here: it dies with us, in a group of its own; -1 is /dev/null.
testing::ChildSetup child_setup(
    int stdin_fd, int stdout_fd, int stderr_fd, const std::map<std::string, std::string>& environment = {})
{
    testing::ChildSetup setup {
        .input = stdin_fd, .output = stdout_fd, .errors = stderr_fd, .own_group = true
    };
    for (const auto& [key, value] : environment)
        setup.environment.emplace_back(key, value);
    return setup;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> namespace_pids(const std::string& netns)
{
    std::vector<int> pids;
    auto listed = run_command({ "ip", "netns", "pids", netns });
    if (!listed) return pids;
    std::istringstream in(*listed);
    int pid = 0;
    while (in >> pid)
        pids.push_back(pid);
    return pids;
}

void kill_namespace(const std::string& netns)
{
    for (int pid : namespace_pids(netns))
        ::kill(pid, SIGKILL);
}

void delete_namespace(const std::string& netns)
{
    kill_namespace(netns);
    // A process just killed may hold the namespace a moment longer; deleting still unlinks it.
    (void)run_command({ "ip", "netns", "del", netns });
}

} // namespace

std::expected<std::string, std::string> run_command(const std::vector<std::string>& argv, Seconds limit)
{
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    const pid_t pid = testing::start_program(argv, child_setup(-1, out->write, err->write));
    const int fork_error = errno;
    close_fd(out->write);
    close_fd(err->write);
    if (pid < 0) {
        close_fd(out->read);
        close_fd(err->read);
        return std::unexpected(std::string("fork: ") + std::strerror(fork_error));
    }
    std::string output, errors;
    auto deadline = Clock::now() + limit;
    bool out_open = true, err_open = true;
    while ((out_open || err_open) && Clock::now() < deadline) {
        pollfd fds[2] = { { out->read, POLLIN, 0 }, { err->read, POLLIN, 0 } };
        int left
            = static_cast<int>(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count());
        if (::poll(fds, 2, std::max(left, 0)) <= 0) continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? out_open : err_open) = false;
                continue;
            }
            (i == 0 ? output : errors).append(buffer, static_cast<std::size_t>(n));
        }
    }
    close_fd(out->read);
    close_fd(err->read);
    std::optional<int> status = testing::wait_for_exit(pid, Milliseconds(1000));
    if (!status) {
        ::kill(pid, SIGKILL);
        testing::wait_for_exit(pid, Milliseconds(1000));
        return std::unexpected(argv[0] + " did not end in time");
    }
    if (*status != 0)
        return std::unexpected(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " failed ("
            + std::to_string(*status) + "): " + errors);
    return output;
}

NodeProcess::NodeProcess(int pid, int stdin_fd, int stdout_fd, std::string stderr_path)
    : m_pid(pid)
    , m_stdin(stdin_fd)
    , m_stdout(stdout_fd)
    , m_stderr_path(std::move(stderr_path))
{
}

NodeProcess::~NodeProcess()
{
    kill();
    close_fd(m_stdin);
    close_fd(m_stdout);
}

bool NodeProcess::write_line(std::string_view line)
{
    if (m_stdin < 0) return false;
    std::string text(line);
    text.push_back('\n');
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(m_stdin, text.data() + written, text.size() - written);
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void NodeProcess::close_input()
{
    close_fd(m_stdin);
}

std::optional<std::string> NodeProcess::read_line(Milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        if (m_stdout < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd fd { m_stdout, POLLIN, 0 };
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n <= 0) {
            close_fd(m_stdout);
            continue;
        }
        m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> NodeProcess::read_until(std::string_view text, Milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        std::optional<std::string> line = read_line(left);
        if (!line) return std::nullopt;
        if (line->find(text) != std::string::npos) return line;
    }
}

std::optional<int> NodeProcess::wait_exit(Milliseconds timeout)
{
    if (m_reaped) return 0;
    // A process blocked writing into a full pipe never gets to exit, so its output is taken
    // into the buffer meanwhile (kept for later reads) until it ends.
    const auto deadline = Clock::now() + timeout;
    while (m_stdout >= 0) {
        if (std::optional<int> status = testing::wait_for_exit(m_pid, Milliseconds(0))) {
            m_reaped = true;
            return status;
        }
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        // Short polls, so an exit with the pipe still held elsewhere is seen too.
        pollfd fd { m_stdout, POLLIN, 0 };
        if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50))) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            close_fd(m_stdout);
        else
            m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
    const auto left
        = std::max(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()), Milliseconds(0));
    std::optional<int> status = testing::wait_for_exit(m_pid, left);
    if (status) m_reaped = true;
    return status;
}

void NodeProcess::kill()
{
    if (m_reaped) return;
    ::kill(m_pid, SIGKILL);
    testing::wait_for_exit(m_pid, Milliseconds(2000));
    m_reaped = true;
}

std::string NodeProcess::stderr_text() const
{
    return read_file(m_stderr_path);
}

// Kills every process of the run once the run limit has passed, so no wait outlives it.
struct NamespaceLan::Watchdog {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    std::vector<std::string> namespaces;
    std::thread thread;

    Watchdog(Seconds limit, std::vector<std::string> names)
        : namespaces(std::move(names))
    {
        thread = std::thread([this, limit] {
            std::unique_lock lock(mutex);
            if (changed.wait_for(lock, limit, [&] { return stopped; })) return;
            std::fprintf(stderr, "netns harness: run limit of %lld s passed, killing the run\n",
                static_cast<long long>(limit.count()));
            for (const std::string& netns : namespaces)
                kill_namespace(netns);
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
        thread.join();
    }
};

NamespaceLan::NamespaceLan(LanOptions options)
    : m_options(options)
{
    static std::atomic<int> counter { 0 };
    m_prefix = std::string(name_prefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    m_bridge = m_prefix + "-br";
}

NamespaceLan::~NamespaceLan()
{
    teardown();
}

std::expected<std::unique_ptr<NamespaceLan>, std::string> NamespaceLan::create(LanOptions options)
{
    if (::geteuid() != 0)
        return std::unexpected("network namespaces need root; skipped (run the tests as root)");
    if (!run_command({ "ip", "-V" })) return std::unexpected("iproute2 (ip) is not available; skipped");
    if (options.with_avahi) {
        for (const char* tool : { "dbus-daemon", "avahi-daemon", "unshare" })
            if (!run_command({ "sh", "-c", std::string("command -v ") + tool }))
                return std::unexpected(std::string(tool) + " is not installed; skipped");
    }
    // A process that died before reading its input must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    sweep_stale_namespaces();
    std::unique_ptr<NamespaceLan> lan(new NamespaceLan(options));
    if (auto built = lan->build(); !built)
        return std::unexpected("could not build the namespaces: " + built.error());
    return lan;
}

std::expected<void, std::string> NamespaceLan::build()
{
    m_directory = (fs::temp_directory_path() / m_prefix).string();
    std::error_code error;
    fs::remove_all(m_directory, error);
    fs::create_directories(m_directory, error);
    if (error) return std::unexpected("cannot make " + m_directory + ": " + error.message());

    auto ip = [](std::vector<std::string> args) -> std::expected<void, std::string> {
        args.insert(args.begin(), "ip");
        auto done = run_command(args);
        return done ? std::expected<void, std::string> {} : std::unexpected(done.error());
    };
    if (auto made = ip({ "netns", "add", m_bridge }); !made) return made;
    m_namespaces.push_back(m_bridge);
    for (auto args : std::vector<std::vector<std::string>> { { "-n", m_bridge, "link", "set", "lo", "up" },
             { "-n", m_bridge, "link", "add", "br0", "type", "bridge" },
             { "-n", m_bridge, "link", "set", "br0", "up" } })
        if (auto done = ip(args); !done) return done;

    for (std::size_t i = 0; i < m_options.nodes; ++i) {
        LanNode node;
        node.netns = m_prefix + "-n" + std::to_string(i);
        node.address = std::string(subnet) + std::to_string(i + 1);
        node.directory = m_directory + "/n" + std::to_string(i);
        fs::create_directories(node.directory, error);
        if (auto made = ip({ "netns", "add", node.netns }); !made) return made;
        m_namespaces.push_back(node.netns);
        std::string bridge_end = "v" + std::to_string(i);
        for (auto args :
            std::vector<std::vector<std::string>> { { "-n", node.netns, "link", "set", "lo", "up" },
                { "-n", m_bridge, "link", "add", bridge_end, "type", "veth", "peer", "name", "eth0", "netns",
                    node.netns },
                { "-n", m_bridge, "link", "set", bridge_end, "master", "br0" },
                { "-n", m_bridge, "link", "set", bridge_end, "up" },
                { "-n", node.netns, "addr", "add", node.address + "/24", "brd", "+", "dev", "eth0" },
                { "-n", node.netns, "link", "set", "eth0", "up" } })
            if (auto done = ip(args); !done) return done;
        m_nodes.push_back(std::move(node));
    }
    // The daemons and everything the test starts run under the watchdog.
    m_watchdog = std::make_unique<Watchdog>(m_options.run_limit, m_namespaces);

    if (m_options.with_avahi) {
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            if (auto bus = start_bus(i); !bus) return bus;
            if (auto avahi = start_avahi(i); !avahi) return avahi;
        }
    }
    return {};
}

std::expected<void, std::string> NamespaceLan::start_bus(std::size_t index)
{
    LanNode& node = m_nodes.at(index);
    std::string socket = node.directory + "/bus";
    node.bus_address = "unix:path=" + socket;
    std::string config = node.directory + "/bus.conf";
    // Without receive_sender the bus drops avahi-daemon's replies and it hangs at start-up.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>system</type>\n  <listen>unix:path="
        << socket
        << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n</busconfig>\n";
    auto bus = spawn(index, { "dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile" });
    if (!bus) return std::unexpected(bus.error());
    m_buses[index] = std::move(*bus);
    if (!testing::eventually([&] { return fs::exists(socket); }, m_options.daemon_start_limit))
        return std::unexpected(
            "the D-Bus daemon of " + node.netns + " did not start: " + m_buses[index]->stderr_text());
    return {};
}

std::expected<void, std::string> NamespaceLan::start_avahi(std::size_t index)
{
    LanNode& node = m_nodes.at(index);
    std::string config = node.directory + "/avahi.conf";
    std::ofstream(config) << "[server]\nhost-name=" << node.netns
                          << "\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\nallow-interfaces=eth0\n"
                             "[wide-area]\nenable-wide-area=no\n"
                             "[publish]\npublish-workstation=no\npublish-hinfo=no\n";
    // avahi-daemon keeps its pid file in /run/avahi-daemon, shared by every namespace: give it
    // a private one.
    std::string script = "mkdir -p /run/avahi-daemon && mount -t tmpfs none /run/avahi-daemon && "
                         "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "
        + config;
    std::string log_path = node.directory + "/avahi.stderr";
    auto avahi = spawn(index, { "unshare", "-m", "--propagation", "private", "sh", "-c", script }, {});
    if (!avahi) return std::unexpected(avahi.error());
    NodeProcess* process = avahi->get();
    m_avahi[index] = std::move(*avahi);
    if (!testing::eventually(
            [&] { return process->stderr_text().find("Server startup complete") != std::string::npos; },
            m_options.daemon_start_limit))
        return std::unexpected("avahi-daemon of " + node.netns + " did not start: " + process->stderr_text());
    return {};
}

std::expected<void, std::string> NamespaceLan::stop_avahi(std::size_t index)
{
    auto found = m_avahi.find(index);
    if (found == m_avahi.end())
        return std::unexpected("no avahi-daemon runs in node " + std::to_string(index));
    ::kill(found->second->pid(), SIGTERM);
    if (!found->second->wait_exit(Milliseconds(5000))) found->second->kill();
    m_avahi.erase(found);
    return {};
}

std::expected<void, std::string> NamespaceLan::restart_avahi(std::size_t index)
{
    if (auto stopped = stop_avahi(index); !stopped) return stopped;
    return start_avahi(index);
}

std::expected<std::unique_ptr<NodeProcess>, std::string> NamespaceLan::spawn(std::size_t index,
    const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    const LanNode& node = m_nodes.at(index);
    auto in = make_pipe();
    if (!in) return std::unexpected(in.error());
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    static std::atomic<int> counter { 0 };
    std::string stderr_path = node.directory + "/" + fs::path(argv.at(0)).filename().string() + "."
        + std::to_string(counter++) + ".stderr";
    int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> command { "ip", "netns", "exec", node.netns };
    command.insert(command.end(), argv.begin(), argv.end());
    std::map<std::string, std::string> env = environment;
    if (!node.bus_address.empty()) env.emplace("DBUS_SYSTEM_BUS_ADDRESS", node.bus_address);
    const pid_t pid = testing::start_program(command, child_setup(in->read, out->write, err, env));
    const int fork_error = errno;
    close_fd(in->read);
    close_fd(out->write);
    close_fd(err);
    if (pid < 0) {
        close_fd(in->write);
        close_fd(out->read);
        return std::unexpected(std::string("fork: ") + std::strerror(fork_error));
    }
    return std::make_unique<NodeProcess>(pid, in->write, out->read, stderr_path);
}

std::expected<std::string, std::string> NamespaceLan::run_in(
    std::size_t index, const std::vector<std::string>& argv, Seconds limit) const
{
    std::vector<std::string> command { "ip", "netns", "exec", m_nodes.at(index).netns };
    command.insert(command.end(), argv.begin(), argv.end());
    return run_command(command, limit);
}

std::expected<void, std::string> NamespaceLan::run_inside(
    std::size_t index, const std::function<void()>& body) const
{
    const std::string path = "/run/netns/" + m_nodes.at(index).netns;
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) {
        ::close(target);
        return std::unexpected(std::string("cannot open this thread's namespace: ") + std::strerror(errno));
    }
    const bool entered = ::setns(target, CLONE_NEWNET) == 0;
    const int enter_error = errno;
    ::close(target);
    if (entered) body();
    // A thread left in the node would make every later socket of the test the node's.
    const bool back = !entered || ::setns(home, CLONE_NEWNET) == 0;
    ::close(home);
    if (!back) std::abort();
    if (!entered) return std::unexpected("cannot enter " + path + ": " + std::strerror(enter_error));
    return {};
}

std::expected<void, std::string> NamespaceLan::set_link_up(std::size_t index, bool up)
{
    auto done
        = run_command({ "ip", "-n", m_nodes.at(index).netns, "link", "set", "eth0", up ? "up" : "down" });
    if (!done) return std::unexpected(done.error());
    return {};
}

std::optional<long> peak_memory_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return std::nullopt;
}

void NamespaceLan::teardown()
{
    m_watchdog.reset();
    for (const std::string& netns : m_namespaces)
        kill_namespace(netns);
    m_avahi.clear();
    m_buses.clear();
    for (const std::string& netns : m_namespaces)
        delete_namespace(netns);
    m_namespaces.clear();
    if (!m_directory.empty() && !std::getenv("VELMORA_E2E_KEEP")) {
        std::error_code error;
        fs::remove_all(m_directory, error);
    }
}

std::size_t NamespaceLan::sweep_stale_namespaces()
{
    auto listed = run_command({ "ip", "netns", "list" });
    if (!listed) return 0;
    std::size_t swept = 0;
    std::istringstream in(*listed);
    std::string line;
    while (std::getline(in, line)) {
        std::string name = line.substr(0, line.find(' '));
        if (!name.starts_with(name_prefix)) continue;
        std::string rest = name.substr(name_prefix.size());
        int pid = std::atoi(rest.substr(0, rest.find('-')).c_str());
        if (pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
        delete_namespace(name);
        ++swept;
    }
    return swept;
}

} // namespace velmora::e2e
