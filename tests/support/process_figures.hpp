#pragma once
// What the kernel reports of a running process, for tests that bound its use of resources.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace velmora::testing {

// The descriptors a process holds now; 0 when its /proc entry cannot be read.
inline std::size_t open_descriptors_of(pid_t pid)
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// The memory a process holds resident now, in bytes (VmRSS); 0 when it cannot be read.
inline std::size_t resident_bytes_of(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// The processes under `root` (children, their children ...) whose name (the kernel's 15
// characters) is `name`, the oldest first.
inline std::vector<pid_t> descendants_named(pid_t root, std::string_view name)
{
    struct Entry {
        pid_t parent = 0;
        std::string name;
        unsigned long long started = 0;
    };
    std::map<pid_t, Entry> entries;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string id = it->path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name is in parentheses and may hold spaces; the fields after it are numbers.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        Entry entry { 0, stat.substr(open + 1, close - open - 1), 0 };
        rest >> state >> entry.parent;
        // Field 22, the start time, after the 17 fields that follow the parent's id.
        std::string skipped;
        for (int field = 0; field < 17 && rest >> skipped; ++field) { }
        rest >> entry.started;
        entries.emplace(std::stoi(id), std::move(entry));
    }
    std::set<pid_t> family { root };
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, entry] : entries)
            if (family.contains(entry.parent) && family.insert(pid).second) grew = true;
    }
    std::vector<std::pair<unsigned long long, pid_t>> named;
    for (const pid_t pid : family)
        if (auto found = entries.find(pid); found != entries.end() && found->second.name == name)
            named.emplace_back(found->second.started, pid);
    std::ranges::sort(named);
    std::vector<pid_t> pids;
    for (const auto& [started, pid] : named)
        pids.push_back(pid);
    return pids;
}

} // namespace velmora::testing
