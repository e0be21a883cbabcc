#pragma once
// The monitor-control operations over DDC/CI that the brightness backend needs, behind one
// narrow interface so the steps can run against a scripted bus in tests. Used from one thread.

#include "base/error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::platform {

enum class DdcDetection : std::uint8_t {
    // The displays found the last time (the first call detects them).
    Cached,
    // Probe the buses again: a monitor may have been plugged in since.
    Fresh,
};

// A display that answers on a DDC bus, with what ties it to the desktop's monitors.
struct DdcDisplay {
    // The bus's own token for this display, valid until the next fresh detection.
    std::uint64_t token = 0;
    // The kernel's connector of the display's bus ("DP-1"), empty when unknown.
    std::string connector;
    // The first 128 bytes of the display's EDID, empty when unknown.
    std::vector<std::uint8_t> edid;
    // For logs: the bus and the model ("i2c-5 DEL U2720Q").
    std::string description;
};

// Brightness as the monitor reports it, in its own units.
struct DdcBrightness {
    std::uint32_t minimum = 0;
    std::uint32_t current = 0;
    std::uint32_t maximum = 0;
};

using DdcHandle = std::uint64_t;

// What bounds the time one exchange with a monitor may take, where the bus lets it be bounded.
struct DdcBusLimits {
    // Tries of one request-and-reply exchange (a brightness read) and of a write.
    int exchange_tries = 3;
    // Tries of an exchange in several parts (the capabilities string).
    int multi_part_tries = 3;
};

class DdcBus {
public:
    virtual ~DdcBus() = default;
    virtual Result<std::vector<DdcDisplay>> displays(DdcDetection detection) = 0;
    virtual Result<DdcHandle> open(const DdcDisplay& display) = 0;
    // Whether the monitor's capabilities list brightness control; an error when they cannot
    // be read.
    virtual Result<bool> offers_brightness(DdcHandle handle) = 0;
    virtual Result<DdcBrightness> read_brightness(DdcHandle handle) = 0;
    virtual Result<void> write_brightness(DdcHandle handle, std::uint32_t value) = 0;
    virtual Result<void> close(DdcHandle handle) = 0;
};

} // namespace velmora::platform
