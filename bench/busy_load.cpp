#include "busy_load.hpp"

#include "support/child_process.hpp"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace velmora::bench {

namespace {

// Every process below `root`, by walking the parent ids under /proc.
std::vector<pid_t> descendants_of(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> parents;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // The name in parentheses may hold spaces: the fields start after the last ')'.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            fields >> state >> parent;
            parents.emplace_back(pid, parent);
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found { root };
    std::set<pid_t> seen { root };
    for (std::size_t next = 0; next < found.size(); ++next)
        for (const auto& [pid, parent] : parents)
            if (parent == found[next] && seen.insert(pid).second) found.push_back(pid);
    return found;
}

std::vector<pid_t> threads_of(pid_t process)
{
    std::vector<pid_t> threads;
    if (DIR* tasks = ::opendir(("/proc/" + std::to_string(process) + "/task").c_str())) {
        while (const dirent* entry = ::readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid > 0) threads.push_back(tid);
        }
        ::closedir(tasks);
    }
    return threads;
}

[[noreturn]] void spin()
{
    volatile std::uint64_t turns = 0;
    for (;;)
        turns = turns + 1;
}

} // namespace

std::optional<BusyLoad> BusyLoad::start(std::size_t cores, std::size_t busy, std::string& problem)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    if (::sched_getaffinity(0, sizeof own, &own) != 0) {
        problem = std::string("cannot read this process's cores: ") + std::strerror(errno);
        return std::nullopt;
    }
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    std::size_t taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        if (CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    if (taken < cores) {
        problem = "this process has fewer cores than the load needs";
        return std::nullopt;
    }
    BusyLoad load;
    load.m_cores = taken;
    for (const pid_t process : descendants_of(::getpid()))
        for (const pid_t thread : threads_of(process)) {
            Held held { thread, {} };
            CPU_ZERO(&held.before);
            if (::sched_getaffinity(thread, sizeof held.before, &held.before) != 0) continue;
            if (::sched_setaffinity(thread, sizeof chosen, &chosen) == 0) load.m_held.push_back(held);
        }
    for (std::size_t index = 0; index < busy; ++index) {
        // Ends with the benchmark even when it is killed before it can kill this process.
        const pid_t child = velmora::testing::start_child({}, []() -> int { spin(); });
        if (child < 0) {
            problem = std::string("cannot start a busy process: ") + std::strerror(errno);
            return std::nullopt; // the destructor ends those already started
        }
        load.m_busy.push_back(child);
        ::sched_setaffinity(child, sizeof chosen, &chosen);
    }
    return load;
}

BusyLoad::BusyLoad(BusyLoad&& other) noexcept
    : m_held(std::move(other.m_held))
    , m_busy(std::move(other.m_busy))
    , m_cores(other.m_cores)
{
    other.m_held.clear();
    other.m_busy.clear();
}

BusyLoad::~BusyLoad()
{
    for (const pid_t child : m_busy) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // Threads started meanwhile inherited the few cores; the ones held are given theirs back.
    for (const Held& held : m_held)
        ::sched_setaffinity(held.thread, sizeof held.before, &held.before);
}

} // namespace velmora::bench
