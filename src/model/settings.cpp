#include "model/settings.hpp"

#include "model/json/json_codec.hpp"
#include "model/json/json_value.hpp"

namespace velmora::model {

void write_app_settings_json(const AppSettings& settings, std::string& out, JsonLayout layout)
{
    write_json(settings, out, layout);
}

Result<AppSettings> read_app_settings_json(JsonReader& reader)
{
    return read_json<AppSettings>(reader);
}

Result<VideoQuality> read_video_quality(std::string_view text)
{
    if (std::optional<VideoQuality> quality = enum_from_name<VideoQuality>(text)) return *quality;
    JsonValueReader reader;
    reader.fail_unknown_variant(text, EnumDefinition<VideoQuality>::names);
    return fail(reader.to_error());
}

nlohmann::json settings_to_json_value(const AppSettings& settings)
{
    return to_json_value(settings);
}

Result<AppSettings> settings_from_json_value(const nlohmann::json& value)
{
    return read_json_value<AppSettings>(value);
}

Result<GroupSettingsPatch> read_group_settings_patch(const nlohmann::json& patch)
{
    return read_json_value<GroupSettingsPatch>(patch);
}

Result<AppSettings> apply_settings_patch(const AppSettings& current, const nlohmann::json& patch)
{
    if (!patch.is_object()) return fail("settings patch must be an object");
    nlohmann::json merged = settings_to_json_value(current);
    for (auto entry = patch.begin(); entry != patch.end(); ++entry)
        merged[entry.key()] = entry.value();
    Result<AppSettings> updated = settings_from_json_value(merged);
    if (!updated) return updated;
    updated->inputEnabled = true;
    updated->clipboardEnabled = true;
    updated->launchMinimized = true;
    updated->internetFallbackEnabled = current.internetFallbackEnabled;
    updated->internetVideoEnabled = current.internetVideoEnabled;
    return updated;
}

} // namespace velmora::model
