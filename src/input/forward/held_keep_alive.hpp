#pragma once
// What this computer holds down on other computers, from the input it sent them, and when it
// last spoke to each. A computer that holds keys or buttons for another lets them go when it
// stops hearing from it (a pulled cable must not type on), so while anything is held there it
// is spoken to at least once per interval: an empty wheel turn when nothing else goes.

#include "core/core_tables.hpp"
#include "model/input/remote_input.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::input {

class HeldKeepAlive {
public:
    using Instant = std::chrono::steady_clock::time_point;

    explicit HeldKeepAlive(std::chrono::milliseconds interval)
        : m_interval(interval)
    {
    }

    // A send to `target` that went out at `now`: presses add, releases remove.
    void note_sent(std::string_view target, const model::RemoteInput& input, Instant now);
    // A send to `target` failed: the link is gone, and so is what it held there.
    void forget(std::string_view target);

    // A target that holds something and was last spoken to an interval or more ago.
    std::optional<std::string> due(Instant now) const;
    // When the next keep-alive falls due; none while nothing is held anywhere.
    std::optional<Instant> next_due() const;

    // Does nothing where it arrives: a wheel turn of less than a notch.
    static model::RemoteInput keep_alive_input() { return model::WheelInput { 0, 0 }; }

private:
    struct Target {
        std::string id;
        std::vector<core::HeldInput> held;
        Instant last_sent {};
    };
    std::chrono::milliseconds m_interval;
    std::vector<Target> m_targets; // only targets holding something
};

} // namespace velmora::input
