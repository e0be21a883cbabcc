#include "evtap/x11/x11_input_sources.hpp"

#include <X11/extensions/XInput2.h>
#include <string_view>

namespace velmora::evtap::x11 {

const InputSource& InputSources::of(int device_id)
{
    const auto known = m_known.find(device_id);
    if (known != m_known.end()) return known->second;
    InputSource source;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(m_display, device_id, &count);
    if (info != nullptr && count == 1) {
        if (std::string_view(info->name).find("XTEST") != std::string_view::npos)
            source.kind = SourceKind::XTest;
        for (int index = 0; index < info->num_classes && source.kind != SourceKind::XTest; ++index) {
            const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(info->classes[index]);
            if (valuator->type != XIValuatorClass || valuator->mode != XIModeAbsolute) continue;
            if (valuator->number == 0) {
                source.kind = SourceKind::Positions;
                source.min_x = valuator->min;
                source.max_x = valuator->max;
            } else if (valuator->number == 1) {
                source.min_y = valuator->min;
                source.max_y = valuator->max;
            }
        }
    }
    if (info != nullptr) XIFreeDeviceInfo(info);
    return m_known.emplace(device_id, source).first->second;
}

} // namespace velmora::evtap::x11
