// AppSettings, VideoQuality and GroupSettingsPatch: both JSON forms, the value conversions the
// settings update uses, and the update's merge.

#include "model/default_relay_url.hpp"
#include "model/json/json_codec.hpp"
#include "model/json/json_value.hpp"
#include "model/settings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::model {
namespace {

using nlohmann::json;

constexpr std::string_view eight_required
    = R"("inputEnabled":true,"clipboardEnabled":true,"remoteViewEnabled":false,"autoFullscreenRemoteView":false,)"
      R"("runAtStartup":true,"launchMinimized":true,"showClipboardPulse":true,"videoQuality":"balanced")";

std::string text_outcome(std::string_view text)
{
    JsonReader reader(text);
    Result<AppSettings> result = read_app_settings_json(reader);
    if (result && !reader.finish()) return reader.error().message();
    return result ? "ok" : result.error().message();
}

TEST(SettingsTest, DefaultsAreThoseOfAFreshState)
{
    AppSettings fresh;
    EXPECT_TRUE(fresh.inputEnabled);
    EXPECT_TRUE(fresh.clipboardEnabled);
    EXPECT_FALSE(fresh.sharingPaused);
    EXPECT_FALSE(fresh.remoteViewEnabled);
    EXPECT_FALSE(fresh.autoFullscreenRemoteView);
    EXPECT_TRUE(fresh.runAtStartup);
    EXPECT_TRUE(fresh.launchMinimized);
    EXPECT_TRUE(fresh.showClipboardPulse);
    EXPECT_EQ(fresh.videoQuality, VideoQuality::Balanced);
    EXPECT_FALSE(fresh.internetFallbackEnabled);
    EXPECT_FALSE(fresh.internetVideoEnabled);
    EXPECT_EQ(fresh.relayUrl, default_relay_url());
    EXPECT_EQ(default_relay_url(), "wss://" + std::string(VELMORA_RELAY_HOST) + "/v2/connect");
    EXPECT_EQ(default_relay_url_text, default_relay_url());
}

TEST(SettingsTest, WriterLayouts)
{
    AppSettings settings;
    settings.videoQuality = VideoQuality::Sharp;
    settings.relayUrl = "wss://relay.example/v2/connect";
    std::string compact;
    write_app_settings_json(settings, compact, JsonLayout::compact());
    EXPECT_EQ(compact,
        R"({"inputEnabled":true,"clipboardEnabled":true,"sharingPaused":false,"remoteViewEnabled":false,)"
        R"("autoFullscreenRemoteView":false,"runAtStartup":true,"launchMinimized":true,"showClipboardPulse":true,)"
        R"("videoQuality":"sharp","internetFallbackEnabled":false,"internetVideoEnabled":false,)"
        R"("relayUrl":"wss://relay.example/v2/connect"})");
    std::string pretty;
    write_app_settings_json(settings, pretty, JsonLayout::indented());
    EXPECT_EQ(pretty, R"({
  "inputEnabled": true,
  "clipboardEnabled": true,
  "sharingPaused": false,
  "remoteViewEnabled": false,
  "autoFullscreenRemoteView": false,
  "runAtStartup": true,
  "launchMinimized": true,
  "showClipboardPulse": true,
  "videoQuality": "sharp",
  "internetFallbackEnabled": false,
  "internetVideoEnabled": false,
  "relayUrl": "wss://relay.example/v2/connect"
})");
}

TEST(SettingsTest, TextReaderCases)
{
    const std::string required(eight_required);
    struct Case {
        std::string_view reason;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        { "the four defaulted keys may be missing", "{" + required + "}", "ok" },
        { "videoQuality missing",
            R"({"inputEnabled":true,"clipboardEnabled":true,"remoteViewEnabled":false,"autoFullscreenRemoteView":false,"runAtStartup":true,"launchMinimized":true,"showClipboardPulse":true})",
            "missing field `videoQuality` at line 1 column 173" },
        { "runAtStartup missing",
            R"({"inputEnabled":true,"clipboardEnabled":true,"remoteViewEnabled":false,"autoFullscreenRemoteView":false,"launchMinimized":true,"showClipboardPulse":true,"videoQuality":"balanced"})",
            "missing field `runAtStartup` at line 1 column 179" },
        { "names are case-sensitive", "{" + required.substr(0, required.size() - 10) + R"("Sharp"})",
            "unknown variant `Sharp`, expected one of `fastest`, `balanced`, `sharp` at line 1 column 195" },
        { "a quality given twice", "{" + required + R"(,"videoQuality":"sharp"})",
            "duplicate field `videoQuality` at line 1 column 213" },
        { "a boolean given as a number", R"({"inputEnabled":1})",
            "invalid type: integer `1`, expected a boolean at line 1 column 17" },
        { "a boolean given as null", R"({"inputEnabled":null})",
            "invalid type: null, expected a boolean at line 1 column 20" },
        { "relayUrl null", "{" + required + R"(,"relayUrl":null})",
            "invalid type: null, expected a string at line 1 column 214" },
        { "unknown keys are skipped", "{" + required + R"(,"theme":{"dark":[true]}})", "ok" },
        { "array of 9", R"([true,true,false,false,false,true,true,true,"fastest"])", "ok" },
        { "array of 8", R"([true,true,false,false,false,true,true,true])",
            "invalid length 8, expected struct AppSettings with 12 elements at line 1 column 44" },
        { "array of 2 takes the default of sharingPaused and fails on position 3", "[true,true]",
            "invalid length 3, expected struct AppSettings with 12 elements at line 1 column 11" },
        { "array of 12",
            R"([true,true,true,true,true,true,true,true,"sharp",true,true,"wss://x/v2/connect"])", "ok" },
        { "array of 13", R"([true,true,true,true,true,true,true,true,"sharp",true,true,"u",true])",
            "trailing characters at line 1 column 64" },
    };
    for (const Case& row : cases)
        EXPECT_EQ(text_outcome(row.input), row.expected) << row.reason << "\n  input: " << row.input;

    Result<AppSettings> defaulted = read_json_document<AppSettings>("{" + required + "}");
    ASSERT_TRUE(defaulted);
    EXPECT_EQ(*defaulted, AppSettings {}) << "false, false, false and the default relay URL";

    Result<AppSettings> nine
        = read_json_document<AppSettings>(R"([true,true,false,false,false,true,true,true,"fastest"])");
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->videoQuality, VideoQuality::Fastest);
    EXPECT_FALSE(nine->internetFallbackEnabled);
    EXPECT_FALSE(nine->internetVideoEnabled);
    EXPECT_EQ(nine->relayUrl, default_relay_url());
}

TEST(SettingsTest, VideoQualityForms)
{
    struct Case {
        std::string_view reason;
        std::string_view input;
        std::string text_expected;
        std::string value_expected;
    };
    const Case cases[] = {
        { "bare name", R"("sharp")", "ok", "ok" },
        { "one-key object with null", R"({"balanced":null})", "ok", "ok" },
        { "names are case-sensitive", R"("Sharp")",
            "unknown variant `Sharp`, expected one of `fastest`, `balanced`, `sharp` at line 1 column 7",
            "unknown variant `Sharp`, expected one of `fastest`, `balanced`, `sharp`" },
        { "one-key object with a value", R"({"balanced":1})",
            "invalid type: integer `1`, expected unit at line 1 column 13",
            "invalid type: integer `1`, expected unit" },
        { "object with two keys", R"({"balanced":null,"sharp":null})", "expected value at line 1 column 17",
            "invalid value: map, expected map with a single key" },
        { "empty object", "{}", "expected value at line 1 column 2",
            "invalid value: map, expected map with a single key" },
        { "a number", "2", "expected value at line 1 column 1",
            "invalid type: integer `2`, expected string or map" },
        { "null", "null", "expected value at line 1 column 1", "invalid type: null, expected string or map" },
    };
    for (const Case& row : cases) {
        Result<VideoQuality> from_text = read_json_document<VideoQuality>(row.input);
        EXPECT_EQ(from_text ? std::string("ok") : from_text.error().message(), row.text_expected)
            << row.reason;
        Result<VideoQuality> from_value = read_json_value<VideoQuality>(json::parse(row.input));
        EXPECT_EQ(from_value ? std::string("ok") : from_value.error().message(), row.value_expected)
            << row.reason;
    }
    EXPECT_EQ(*read_json_document<VideoQuality>(R"({"balanced":null})"), VideoQuality::Balanced);

    EXPECT_EQ(*read_video_quality("fastest"), VideoQuality::Fastest);
    EXPECT_EQ(*read_video_quality("sharp"), VideoQuality::Sharp);
    EXPECT_EQ(read_video_quality("Sharp").error().message(),
        "unknown variant `Sharp`, expected one of `fastest`, `balanced`, `sharp`");
}

TEST(SettingsTest, ValueConversionsRoundTripEveryCombination)
{
    const VideoQuality qualities[] = { VideoQuality::Fastest, VideoQuality::Balanced, VideoQuality::Sharp };
    int checked = 0;
    for (unsigned bits = 0; bits < (1u << 11); ++bits) {
        for (VideoQuality quality : qualities) {
            AppSettings settings;
            bool* flags[] = { &settings.inputEnabled, &settings.clipboardEnabled, &settings.sharingPaused,
                &settings.remoteViewEnabled, &settings.autoFullscreenRemoteView, &settings.runAtStartup,
                &settings.launchMinimized, &settings.showClipboardPulse, &settings.internetFallbackEnabled,
                &settings.internetVideoEnabled };
            for (unsigned i = 0; i < 10; ++i)
                *flags[i] = (bits >> i) & 1;
            settings.relayUrl = (bits >> 10) & 1 ? "wss://other.example/v2/connect" : default_relay_url();
            settings.videoQuality = quality;
            json value = settings_to_json_value(settings);
            ASSERT_TRUE(value.is_object());
            ASSERT_EQ(value.size(), 12u);
            Result<AppSettings> back = settings_from_json_value(value);
            ASSERT_TRUE(back) << back.error().message();
            ASSERT_EQ(*back, settings);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 6144);

    json value = settings_to_json_value(AppSettings {});
    EXPECT_EQ(value["videoQuality"], "balanced");
    EXPECT_EQ(value["relayUrl"], default_relay_url());
}

TEST(SettingsTest, ValueReaderCases)
{
    json full = settings_to_json_value(AppSettings {});
    struct Case {
        std::string_view reason;
        json input;
        std::string expected;
    };
    json missing_quality = full;
    missing_quality.erase("videoQuality");
    json thirteen
        = json::array({ true, true, true, true, true, true, true, true, "sharp", true, true, "u", true });
    const Case cases[] = {
        { "the full object", full, "ok" },
        { "videoQuality missing", missing_quality, "missing field `videoQuality`" },
        { "a member's error wins over the missing keys", json { { "inputEnabled", 5 } },
            "invalid type: integer `5`, expected a boolean" },
        { "array of 8", json::array({ true, true, false, false, false, true, true, true }),
            "invalid length 8, expected struct AppSettings with 12 elements" },
        { "array of 13", thirteen, "invalid length 13, expected fewer elements in array" },
        { "a string", "settings", R"(invalid type: string "settings", expected struct AppSettings)" },
        { "null", nullptr, "invalid type: null, expected struct AppSettings" },
    };
    for (const Case& row : cases) {
        Result<AppSettings> result = settings_from_json_value(row.input);
        EXPECT_EQ(result ? std::string("ok") : result.error().message(), row.expected) << row.reason;
    }
}

TEST(SettingsTest, SettingsPatchMerge)
{
    AppSettings current;
    current.internetFallbackEnabled = true;
    struct Case {
        std::string_view reason;
        std::string_view patch;
        std::string expected; // "ok" or the message
    };
    const Case cases[] = {
        { "a known key and an unknown one", R"({"sharingPaused":true,"colour":"red"})", "ok" },
        { "input stays enabled", R"({"inputEnabled":false})", "ok" },
        { "relayUrl null", R"({"relayUrl":null})", "invalid type: null, expected a string" },
        { "not an object", "[true]", "settings patch must be an object" },
        { "an unknown quality", R"({"videoQuality":"Sharp"})",
            "unknown variant `Sharp`, expected one of `fastest`, `balanced`, `sharp`" },
        { "the Internet fields follow the group policy only",
            R"({"internetFallbackEnabled":false,"internetVideoEnabled":true})", "ok" },
    };
    for (const Case& row : cases) {
        Result<AppSettings> result = apply_settings_patch(current, json::parse(row.patch));
        EXPECT_EQ(result ? std::string("ok") : result.error().message(), row.expected) << row.reason;
    }

    AppSettings paused
        = *apply_settings_patch(current, json::parse(R"({"sharingPaused":true,"colour":"red"})"));
    AppSettings expected = current;
    expected.sharingPaused = true;
    EXPECT_EQ(paused, expected) << "only sharingPaused changes";

    EXPECT_TRUE(apply_settings_patch(current, json::parse(R"({"inputEnabled":false})"))->inputEnabled);
    EXPECT_TRUE(
        apply_settings_patch(current, json::parse(R"({"clipboardEnabled":false,"launchMinimized":false})"))
            ->clipboardEnabled);
    AppSettings internet = *apply_settings_patch(
        current, json::parse(R"({"internetFallbackEnabled":false,"internetVideoEnabled":true})"));
    EXPECT_TRUE(internet.internetFallbackEnabled);
    EXPECT_FALSE(internet.internetVideoEnabled);
    AppSettings quality = *apply_settings_patch(current, json::parse(R"({"videoQuality":{"sharp":null}})"));
    EXPECT_EQ(quality.videoQuality, VideoQuality::Sharp);
}

TEST(SettingsTest, GroupSettingsPatchRefusesUnknownKeys)
{
    struct Case {
        std::string_view reason;
        std::string_view input;
        std::string expected;
    };
    const Case cases[] = {
        { "empty object", "{}", "ok" },
        { "null leaves a field absent", R"({"internetVideoEnabled":null})", "ok" },
        { "both fields", R"({"internetFallbackEnabled":true,"internetVideoEnabled":false})", "ok" },
        { "an unknown key", R"({"fallback":true})",
            "unknown field `fallback`, expected `internetFallbackEnabled` or `internetVideoEnabled`" },
        { "members are read in the object's order: the bad value comes before the unknown key",
            R"({"zzz":true,"internetFallbackEnabled":1})", "invalid type: integer `1`, expected a boolean" },
        { "members are read in the object's order: the unknown key comes first",
            R"({"internetVideoEnabled":1,"aaa":true})",
            "unknown field `aaa`, expected `internetFallbackEnabled` or `internetVideoEnabled`" },
        { "array of 0", "[]", "invalid length 0, expected struct GroupSettingsPatch with 2 elements" },
        { "a number is no boolean", R"({"internetFallbackEnabled":1})",
            "invalid type: integer `1`, expected a boolean" },
        { "array of 2", "[null,true]", "ok" },
        { "array of 1", "[true]", "invalid length 1, expected struct GroupSettingsPatch with 2 elements" },
        { "array of 3", "[true,true,true]", "invalid length 3, expected fewer elements in array" },
        { "a string", R"("x")", R"(invalid type: string "x", expected struct GroupSettingsPatch)" },
    };
    for (const Case& row : cases) {
        Result<GroupSettingsPatch> result = read_group_settings_patch(json::parse(row.input));
        EXPECT_EQ(result ? std::string("ok") : result.error().message(), row.expected) << row.reason;
    }
    EXPECT_EQ(*read_group_settings_patch(json::parse("{}")), GroupSettingsPatch {});
    EXPECT_EQ(
        *read_group_settings_patch(json::parse(R"({"internetVideoEnabled":null})")), GroupSettingsPatch {});
    EXPECT_EQ(
        *read_group_settings_patch(json::parse("[null,true]")), (GroupSettingsPatch { std::nullopt, true }));

    // The text form refuses unknown keys too, at the key.
    EXPECT_EQ(
        read_json_document<GroupSettingsPatch>(R"({"internetVideoEnabled":true,"x":1})").error().message(),
        "unknown field `x`, expected `internetFallbackEnabled` or `internetVideoEnabled` at line 1 column "
        "32");
}

} // namespace
} // namespace velmora::model
