#pragma once
// This computer's twelve local settings, the preview quality, and the patch argument of
// update_group_settings.

#include "base/error.hpp"
#include "model/default_relay_url.hpp"
#include "model/json/json_reader.hpp"
#include "model/json/json_writer.hpp"
#include "model/record.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::model {

enum class VideoQuality : std::uint8_t { Fastest, Balanced, Sharp };

template <> struct EnumDefinition<VideoQuality> {
    static constexpr std::string_view name = "VideoQuality";
    static constexpr std::array<std::string_view, 3> names { "fastest", "balanced", "sharp" };
};

// A default-constructed value holds the settings of a fresh state.
struct AppSettings {
    bool inputEnabled = true; // always left true by the loader and the settings update
    bool clipboardEnabled = true; // always left true
    bool sharingPaused = false;
    bool remoteViewEnabled = false;
    bool autoFullscreenRemoteView = false;
    bool runAtStartup = true;
    bool launchMinimized = true; // always left true
    bool showClipboardPulse = true;
    VideoQuality videoQuality = VideoQuality::Balanced;
    bool internetFallbackEnabled = false; // this computer's copy of the group policy
    bool internetVideoEnabled = false; // this computer's copy of the group policy
    std::string relayUrl = default_relay_url();
    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

template <> struct RecordDefinition<AppSettings> {
    static constexpr std::string_view name = "AppSettings";
    static constexpr auto fields = std::tuple {
        field("inputEnabled", &AppSettings::inputEnabled),
        field("clipboardEnabled", &AppSettings::clipboardEnabled),
        field("sharingPaused", &AppSettings::sharingPaused, Presence::Default),
        field("remoteViewEnabled", &AppSettings::remoteViewEnabled),
        field("autoFullscreenRemoteView", &AppSettings::autoFullscreenRemoteView),
        field("runAtStartup", &AppSettings::runAtStartup),
        field("launchMinimized", &AppSettings::launchMinimized),
        field("showClipboardPulse", &AppSettings::showClipboardPulse),
        field("videoQuality", &AppSettings::videoQuality),
        field("internetFallbackEnabled", &AppSettings::internetFallbackEnabled, Presence::Default),
        field("internetVideoEnabled", &AppSettings::internetVideoEnabled, Presence::Default),
        field("relayUrl", &AppSettings::relayUrl, Presence::Default),
    };
};

// New values for the group's Internet policy; absent leaves a value as it is.
struct GroupSettingsPatch {
    std::optional<bool> internetFallbackEnabled;
    std::optional<bool> internetVideoEnabled;
    friend bool operator==(const GroupSettingsPatch&, const GroupSettingsPatch&) = default;
};

// The one record that refuses keys it does not have.
template <> struct RecordDefinition<GroupSettingsPatch> {
    static constexpr std::string_view name = "GroupSettingsPatch";
    static constexpr bool deny_unknown_fields = true;
    static constexpr auto fields = std::tuple {
        field("internetFallbackEnabled", &GroupSettingsPatch::internetFallbackEnabled, Presence::Optional),
        field("internetVideoEnabled", &GroupSettingsPatch::internetVideoEnabled, Presence::Optional),
    };
};

void write_app_settings_json(const AppSettings& settings, std::string& out, JsonLayout layout);
Result<AppSettings> read_app_settings_json(JsonReader& reader);

// The variant whose name equals `text` exactly.
Result<VideoQuality> read_video_quality(std::string_view text);

// An object with the twelve keys and the values the writer emits. Cannot fail.
nlohmann::json settings_to_json_value(const AppSettings& settings);
// An object by the map-form rules, an array by the array-form rules.
Result<AppSettings> settings_from_json_value(const nlohmann::json& value);

// The `patch` argument of update_group_settings.
Result<GroupSettingsPatch> read_group_settings_patch(const nlohmann::json& patch);

// The body of update_settings short of locking and storing: the patch object's keys laid over
// the current settings' object, the merge read back, then the fields this command never
// changes put back (input, clipboard and minimized start stay on; the Internet fields follow the
// group policy, not this command). Call with the state lock held.
Result<AppSettings> apply_settings_patch(const AppSettings& current, const nlohmann::json& patch);

} // namespace velmora::model
