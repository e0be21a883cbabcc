// Runs one runtime-folder case as root inside a private mount namespace (the caller starts it
// under `unshare -m --propagation private`): mounts a fresh /tmp, lets another user (uid
// 65534) or this one prepare the folder as the case says, then picks the runtime folder and
// claims the single instance as the program does, and prints what happened as one JSON line.
//
// POSIX calls are fine here: this is a test program, not program code.
#include "platform/desktop_paths.hpp"
#include "platform/single_instance.hpp"
#include "support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr uid_t other_user = 65534;
const std::string fallback = "/tmp/velmora-0";
const std::string bait = "/tmp/bait";

[[noreturn]] void give_up(const std::string& what)
{
    std::printf(
        "%s\n", nlohmann::json { { "setup_error", what + ": " + std::strerror(errno) } }.dump().c_str());
    std::exit(2);
}

void check(bool done, const std::string& what)
{
    if (!done) give_up(what);
}

// Another launch in a child process, which counts the "activate" it is sent. `serve` runs as
// `as_user` and returns once it listens: a descriptor the child answers on itself, or -1 when
// it serves on a thread of its own. The child ends with the probe.
class Neighbour {
public:
    Neighbour(uid_t as_user, std::function<int(int counts)> serve)
    {
        int ready[2];
        int counts[2];
        check(::pipe(ready) == 0 && ::pipe2(counts, O_NONBLOCK) == 0 && ::pipe(m_hold) == 0, "pipes");
        m_pid = velmora::testing::start_child({ .ends_with_parent = false }, [&] {
            ::close(ready[0]);
            ::close(counts[0]);
            ::close(m_hold[1]);
            if (as_user != 0) check(::setgid(as_user) == 0 && ::setuid(as_user) == 0, "setuid");
            // After setuid, which clears it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int listener = serve(counts[1]);
            [[maybe_unused]] auto written = ::write(ready[1], "r", 1);
            answer_until_released(listener, counts[1]);
            return 0;
        });
        check(m_pid >= 0, "fork");
        ::close(ready[1]);
        ::close(counts[1]);
        ::close(m_hold[0]);
        m_counts = counts[0];
        char byte;
        check(::read(ready[0], &byte, 1) == 1, "the neighbour did not start");
        ::close(ready[0]);
    }
    ~Neighbour()
    {
        ::close(m_hold[1]);
        ::waitpid(m_pid, nullptr, 0);
    }
    int activations() const
    {
        char bytes[64];
        const ssize_t count = ::read(m_counts, bytes, sizeof bytes);
        return count > 0 ? static_cast<int>(count) : 0;
    }

private:
    void answer_until_released(int listener, int counts)
    {
        for (;;) {
            pollfd waits[2] = { { m_hold[0], POLLIN, 0 }, { listener, POLLIN, 0 } };
            if (::poll(waits, listener >= 0 ? 2 : 1, -1) < 0) continue;
            if (waits[0].revents != 0) return;
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) continue;
            char buffer[16];
            if (::read(connection, buffer, sizeof buffer) > 0) {
                [[maybe_unused]] auto counted = ::write(counts, "a", 1);
                [[maybe_unused]] auto answered = ::write(connection, "ok\n", 3);
            }
            ::close(connection);
        }
    }

    pid_t m_pid = -1;
    int m_counts = -1;
    int m_hold[2] = { -1, -1 };
};

// The program as that user runs it in `directory`: the first launch there.
std::function<int(int)> program_in(std::string directory)
{
    return [directory](int counts) {
        static std::unique_ptr<platform::InstanceGuard> guard;
        auto claim = platform::claim_single_instance(
            directory, [counts] { [[maybe_unused]] auto written = ::write(counts, "a", 1); });
        check(claim && std::holds_alternative<std::unique_ptr<platform::InstanceGuard>>(*claim),
            "the neighbour's claim");
        guard = std::move(std::get<std::unique_ptr<platform::InstanceGuard>>(*claim));
        return -1;
    };
}

// A bare listener on `path` that answers "activate" as the program does.
std::function<int(int)> listener_at(std::string path)
{
    return [path](int) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        check(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                && ::listen(listener, 4) == 0,
            "listen");
        return listener;
    };
}

void make_folder(const std::string& path, mode_t mode, uid_t owner)
{
    check(::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0
            && ::chown(path.c_str(), owner, owner) == 0,
        "mkdir " + path);
}

void make_link(const std::string& target, const std::string& path, uid_t owner)
{
    check(::symlink(target.c_str(), path.c_str()) == 0 && ::lchown(path.c_str(), owner, owner) == 0,
        "symlink " + path);
}

std::string mode_text(const fs::path& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%o", status.st_mode & 07777);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::string name = argv[1];
    check(::mount("velmora-probe", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0, "mount /tmp");
    ::unsetenv("XDG_RUNTIME_DIR");

    // What is in place before this user's launch: each case keeps its neighbour running.
    std::unique_ptr<Neighbour> neighbour;
    int held_lock = -1;
    const std::map<std::string, std::function<void()>> cases {
        { "nothing there", [] {} },
        { "this user's program runs",
            [&] { neighbour = std::make_unique<Neighbour>(0, program_in(fallback)); } },
        { "another user's program runs in the folder",
            [&] { neighbour = std::make_unique<Neighbour>(other_user, program_in(fallback)); } },
        { "another user's folder with a linked lock",
            [&] {
                make_folder(fallback, 0777, other_user);
                make_link(bait, fallback + "/instance.lock", other_user);
            } },
        { "this user's folder open to others", [&] { make_folder(fallback, 0777, 0); } },
        { "the folder is a link to one of this user's",
            [&] {
                make_folder("/tmp/elsewhere", 0700, 0);
                make_link("/tmp/elsewhere", fallback, other_user);
            } },
        { "a linked lock in this user's folder",
            [&] {
                make_folder(fallback, 0700, 0);
                make_link(bait, fallback + "/instance.lock", 0);
            } },
        { "a linked socket to another user's listener",
            [&] {
                make_folder("/tmp/theirs", 0777, other_user);
                neighbour = std::make_unique<Neighbour>(other_user, listener_at("/tmp/theirs/instance.sock"));
                make_folder(fallback, 0700, 0);
                const std::string lock = fallback + "/instance.lock";
                held_lock = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
                check(held_lock >= 0 && ::flock(held_lock, LOCK_EX) == 0, "lock");
                make_link("/tmp/theirs/instance.sock", fallback + "/instance.sock", 0);
            } },
        { "a session folder of another user (sudo -E)",
            [&] {
                make_folder("/tmp/run-user", 0700, other_user);
                ::setenv("XDG_RUNTIME_DIR", "/tmp/run-user", 1);
                neighbour = std::make_unique<Neighbour>(other_user, program_in("/tmp/run-user/velmora"));
            } },
    };
    const auto found = cases.find(name);
    if (found == cases.end()) give_up("no case " + name);
    found->second();

    nlohmann::json report;
    auto directory = platform::runtime_directory();
    if (!directory) {
        report["directory_error"] = directory.error().chain_text();
    } else {
        report["directory"] = *directory;
        struct stat status { };
        check(::lstat(directory->c_str(), &status) == 0, "lstat " + *directory);
        report["owner"] = status.st_uid;
        report["mode"] = mode_text(*directory);
        report["link"] = S_ISLNK(status.st_mode);
        auto claim = platform::claim_single_instance(*directory, [] {});
        if (!claim)
            report["claim"] = "refused: " + claim.error().chain_text();
        else
            report["claim"]
                = std::holds_alternative<platform::ActivatedOtherInstance>(*claim) ? "activated" : "first";
    }
    report["neighbour_activations"] = neighbour ? neighbour->activations() : 0;
    report["bait_made"] = fs::exists(fs::symlink_status(bait));
    report["fallback_mode"] = mode_text(fallback);
    std::printf("%s\n", report.dump().c_str());
    std::fflush(stdout);
    return 0;
}
