#pragma once
// What the velmora-node tests share around a running node: the
// independent Python peers (python3-dissononce, python3-msgpack) run to their end, and what the
// kernel reports of the node process.

#include "core/support/node_process.hpp"
#include "support/process_figures.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::testing {

inline constexpr const char* system_python = "/usr/bin/python3";

inline bool python_peer_modules_present()
{
    if (!std::filesystem::exists(system_python)) return false;
    const std::string check = std::string(system_python) + " -c 'import dissononce, msgpack' 2>/dev/null";
    return std::system(check.c_str()) == 0;
}

// Runs `script` (a path under the source tree) to its end; its RESULT object, null when none.
inline nlohmann::json run_python_peer(const std::string& script, const std::string& arguments)
{
    const std::string command
        = std::string(system_python) + " " VELMORA_SOURCE_DIR "/" + script + " " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return nullptr;
    nlohmann::json result;
    char buffer[16384];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (line.starts_with("RESULT ")) result = nlohmann::json::parse(line.substr(7), nullptr, false);
    }
    ::pclose(pipe);
    return result;
}

// The resident size of a process, in MiB; 0 when it cannot be read.
inline double resident_mib_of(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

} // namespace velmora::testing
