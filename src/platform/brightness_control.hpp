#pragma once
// Changing a display's brightness by one step, and the step rules every backend shares.

#include "base/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::platform {

class BrightnessControl {
public:
    virtual ~BrightnessControl() = default;
    // One step up or down on the monitor of this id (the display list's id). Already at the
    // end of the range is a success.
    virtual Result<void> step_brightness(std::string_view monitor_id, bool up) = 0;
};

// A monitor control's step is a tenth of its range (at least 1), held within the range; none
// when the range is empty.
std::optional<std::uint32_t> ranged_brightness_step(
    std::uint32_t minimum, std::uint32_t current, std::uint32_t maximum, bool up);

// The supported panel level one step (10 percent) up or down from `current`: the qualifying
// level nearest the target, the earlier on a tie; none when no level qualifies.
std::optional<std::uint8_t> panel_brightness_level(
    std::span<const std::uint8_t> levels, std::uint8_t current, bool up);

// Replaces `best` by any qualifying level of `remaining` strictly nearer `target`.
std::uint8_t nearest_brightness_level(
    std::span<const std::uint8_t> remaining, std::uint8_t current, bool up, int target, std::uint8_t best);

// The key a display device path and a panel instance name share: "DISPLAY", the model and the
// instance, upper case, joined by backslashes; none for anything else.
std::optional<std::string> normalize_display_path(std::string_view text);

// Which of the panels the system lists is the display's: the one whose instance name shares
// the device path's key, else the only one. The error is the notice's text.
Result<std::size_t> choose_panel_instance(
    std::span<const std::string> instance_names, const std::optional<std::string>& device_path);

// Which setter serves the chosen panel: the first of the same name (ASCII case aside), else the
// only one sharing its key.
Result<std::size_t> choose_panel_setter(
    std::span<const std::string> setter_names, std::string_view instance_name);

} // namespace velmora::platform
