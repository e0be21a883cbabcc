#pragma once
// Launch at login in memory: counts the calls and can be told to fail.

#include "platform/autostart.hpp"

#include <optional>

namespace velmora::platform {

class RecordingAutostart final : public Autostart {
public:
    Result<void> enable() override
    {
        ++enable_calls;
        if (failure) return velmora::fail(*failure);
        enabled = true;
        return {};
    }
    Result<void> disable() override
    {
        ++disable_calls;
        if (failure) return velmora::fail(*failure);
        enabled = false;
        return {};
    }
    bool is_enabled() const override { return enabled; }

    int enable_calls = 0;
    int disable_calls = 0;
    bool enabled = false;
    std::optional<Error> failure;
};

} // namespace velmora::platform
