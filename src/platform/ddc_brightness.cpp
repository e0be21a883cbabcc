#include "platform/ddc_brightness.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <optional>

namespace velmora::platform {
namespace {

bool contains_token(const std::vector<DdcDisplay>& displays, std::uint64_t token)
{
    return std::any_of(
        displays.begin(), displays.end(), [&](const DdcDisplay& d) { return d.token == token; });
}

// An open display, closed again when it goes out of scope.
class OpenDdcDisplay {
public:
    OpenDdcDisplay(DdcBus& bus, DdcHandle handle)
        : m_bus(bus)
        , m_handle(handle)
    {
    }
    OpenDdcDisplay(const OpenDdcDisplay&) = delete;
    OpenDdcDisplay& operator=(const OpenDdcDisplay&) = delete;
    ~OpenDdcDisplay()
    {
        if (auto closed = m_bus.close(m_handle); !closed)
            VELMORA_WARN(
                log_targets::input, "the system could not release DDC monitor handles: {}", closed.error());
    }
    DdcHandle handle() const { return m_handle; }

private:
    DdcBus& m_bus;
    DdcHandle m_handle;
};

class DdcBrightnessControl final : public BrightnessControl {
public:
    DdcBrightnessControl(std::unique_ptr<DdcBus> bus, std::unique_ptr<MonitorConnections> connections,
        std::unique_ptr<BrightnessControl> built_in_panels, const MonotonicClock& clock,
        DdcBrightnessConfig config)
        : m_bus(std::move(bus))
        , m_connections(std::move(connections))
        , m_built_in_panels(std::move(built_in_panels))
        , m_clock(clock)
        , m_config(config)
    {
    }

    Result<void> step_brightness(std::string_view monitor_id, bool up) override
    {
        if (step_over_ddc(monitor_id, up)) return {};
        return m_built_in_panels->step_brightness(monitor_id, up);
    }

private:
    bool step_over_ddc(std::string_view monitor_id, bool up)
    {
        auto displays = displays_of(monitor_id);
        if (!displays) {
            VELMORA_DEBUG(
                log_targets::input, "DDC brightness adjustment was unavailable: {}", displays.error());
            return false;
        }
        // Every display behind the monitor is stepped, not only the first that answers.
        bool stepped = false;
        for (const DdcDisplay& display : *displays)
            stepped = step_display(display, up) || stepped;
        return stepped;
    }

    Result<std::vector<DdcDisplay>> displays_of(std::string_view monitor_id)
    {
        VELMORA_TRY_ASSIGN(auto outputs, m_connections->connections(monitor_id));
        if (outputs.empty()) return std::vector<DdcDisplay> {};
        const bool first_detection = !m_last_detection;
        VELMORA_TRY_ASSIGN(auto known, m_bus->displays(DdcDetection::Cached));
        const auto now = m_clock.now();
        if (first_detection) m_last_detection = now;
        auto matched = ddc_displays_behind(outputs, known);
        if (!matched.empty() || now - *m_last_detection < m_config.redetect_interval) return matched;
        m_last_detection = now;
        VELMORA_TRY_ASSIGN(auto fresh, m_bus->displays(DdcDetection::Fresh));
        return ddc_displays_behind(outputs, fresh);
    }

    // Whether the display took a new brightness. A display without brightness control, or one
    // that does not answer, is skipped without a report: the built-in panel's path speaks then.
    bool step_display(const DdcDisplay& display, bool up)
    {
        auto handle = m_bus->open(display);
        if (!handle) {
            VELMORA_DEBUG(log_targets::input, "DDC display {} could not be opened: {}", display.description,
                handle.error());
            return false;
        }
        OpenDdcDisplay open(*m_bus, *handle);
        auto offers = m_bus->offers_brightness(open.handle());
        if (!offers || !*offers) return false;
        auto brightness = m_bus->read_brightness(open.handle());
        if (!brightness) return false;
        const auto value
            = ranged_brightness_step(brightness->minimum, brightness->current, brightness->maximum, up);
        if (!value) return false;
        if (auto written = m_bus->write_brightness(open.handle(), *value); !written) {
            VELMORA_DEBUG(log_targets::input, "DDC display {} refused brightness {}: {}", display.description,
                *value, written.error());
            return false;
        }
        return true;
    }

    std::unique_ptr<DdcBus> m_bus;
    std::unique_ptr<MonitorConnections> m_connections;
    std::unique_ptr<BrightnessControl> m_built_in_panels;
    const MonotonicClock& m_clock;
    DdcBrightnessConfig m_config;
    std::optional<MonotonicClock::time_point> m_last_detection;
};

} // namespace

std::vector<DdcDisplay> ddc_displays_behind(
    std::span<const MonitorConnection> outputs, std::span<const DdcDisplay> displays)
{
    std::vector<DdcDisplay> result;
    auto add = [&](const DdcDisplay& display) {
        if (!contains_token(result, display.token)) result.push_back(display);
    };
    for (const MonitorConnection& output : outputs) {
        std::vector<const DdcDisplay*> same_edid;
        const DdcDisplay* same_connector = nullptr;
        for (const DdcDisplay& display : displays) {
            const bool edid_matches = !output.edid.empty() && output.edid.size() >= display.edid.size()
                && !display.edid.empty()
                && std::equal(display.edid.begin(), display.edid.end(), output.edid.begin());
            if (edid_matches) same_edid.push_back(&display);
            if (!display.connector.empty() && display.connector == output.connector
                && same_connector == nullptr)
                same_connector = &display;
        }
        if (same_edid.size() == 1) {
            add(*same_edid.front());
        } else if (same_edid.size() > 1) {
            // Twins: the connector says which one this output drives; without it, all of them.
            const bool connector_among = same_connector != nullptr
                && std::find(same_edid.begin(), same_edid.end(), same_connector) != same_edid.end();
            if (connector_among)
                add(*same_connector);
            else
                for (const DdcDisplay* display : same_edid)
                    add(*display);
        } else if (same_connector != nullptr) {
            add(*same_connector);
        }
    }
    std::sort(result.begin(), result.end(),
        [](const DdcDisplay& a, const DdcDisplay& b) { return a.token < b.token; });
    return result;
}

std::unique_ptr<BrightnessControl> make_ddc_brightness(std::unique_ptr<DdcBus> bus,
    std::unique_ptr<MonitorConnections> connections, std::unique_ptr<BrightnessControl> built_in_panels,
    const MonotonicClock& clock, DdcBrightnessConfig config)
{
    return std::make_unique<DdcBrightnessControl>(
        std::move(bus), std::move(connections), std::move(built_in_panels), clock, config);
}

} // namespace velmora::platform
