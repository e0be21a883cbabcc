// Fuzz target: any bytes as the patch argument of the settings commands, as the front end's
// bridge hands them over (JSON, parsed generically first).
//
// Every input must give settings or an error without a crash or a sanitizer report, and:
// - applied settings keep the fields the command never changes, and read back equal through
//   their JSON value;
// - a group settings patch that reads writes back to itself.

#include "model/json/json_value.hpp"
#include "model/settings.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::model;
    const auto patch = nlohmann::json::parse(data, data + size, nullptr, false);
    if (patch.is_discarded()) return 0;

    AppSettings current;
    current.internetFallbackEnabled = true;
    auto applied = apply_settings_patch(current, patch);
    if (applied) {
        if (!applied->inputEnabled || !applied->clipboardEnabled || !applied->launchMinimized) std::abort();
        if (applied->internetFallbackEnabled != current.internetFallbackEnabled
            || applied->internetVideoEnabled != current.internetVideoEnabled) {
            std::abort();
        }
        auto again = settings_from_json_value(settings_to_json_value(*applied));
        if (!again || !(*again == *applied)) std::abort();
    } else if (applied.error().chain_text().empty()) {
        std::abort();
    }

    auto group = read_group_settings_patch(patch);
    if (group) {
        nlohmann::json written = nlohmann::json::object();
        if (group->internetFallbackEnabled)
            written["internetFallbackEnabled"] = *group->internetFallbackEnabled;
        if (group->internetVideoEnabled) written["internetVideoEnabled"] = *group->internetVideoEnabled;
        auto back = read_group_settings_patch(written);
        if (!back || !(*back == *group)) std::abort();
    } else if (group.error().chain_text().empty()) {
        std::abort();
    }
    return 0;
}
