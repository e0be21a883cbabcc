#pragma once
// The desktop tests' page probe writes its reports into the program's log as
// "page probe <window>: <json>"; this reads them back.

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::e2e {

// The reports of kind `kind` from the window `label`, in order.
inline std::vector<nlohmann::json> page_probe_reports(
    const std::string& log, const std::string& kind, const std::string& label = "main")
{
    std::vector<nlohmann::json> found;
    std::istringstream lines(log);
    const std::string marker = "page probe " + label + ": ";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        auto report = nlohmann::json::parse(line.substr(at + marker.size()), nullptr, false);
        if (report.is_object() && report.value("kind", "") == kind) found.push_back(report);
    }
    return found;
}

} // namespace velmora::e2e
