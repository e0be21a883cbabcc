#pragma once
// Times read from the programs' log lines, to time what a test saw against what a program did.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

namespace velmora::testing {

// Seconds since midnight UTC of the first log line holding `text` ("2024-06-11T10:00:00.123456Z ...").
inline std::optional<double> log_time_of(const std::string& log, const std::string& text)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) == std::string::npos) continue;
        int hours = 0, minutes = 0;
        double seconds = 0;
        if (std::sscanf(line.c_str(), "%*4d-%*2d-%*2dT%d:%d:%lfZ", &hours, &minutes, &seconds) == 3)
            return hours * 3600.0 + minutes * 60.0 + seconds;
    }
    return std::nullopt;
}

// The same clock for a moment the test itself took.
inline double seconds_of_day(std::chrono::system_clock::time_point when)
{
    const auto since_epoch = std::chrono::duration<double>(when.time_since_epoch()).count();
    return std::fmod(since_epoch, 86400.0);
}

} // namespace velmora::testing
