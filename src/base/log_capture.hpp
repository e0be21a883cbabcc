#pragma once
// Test seam: while a CapturedLog lives, log lines go to it instead of the real logger.

#include "base/log.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CapturedLog {
public:
    // Captures with the given filter directives (default: everything) and colour choice.
    explicit CapturedLog(std::string_view directives = "trace", LogColour colour = LogColour::Off);
    explicit CapturedLog(LogSettings settings);
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const;
    // True when some line contains `text`.
    bool contains(std::string_view text) const;
    std::size_t count_containing(std::string_view text) const;

private:
    struct Lines {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> m_lines;
    std::shared_ptr<const void> m_previous;
};

} // namespace velmora
