#include "../python_oracle.hpp"
#include "base/log_capture.hpp"
#include "model/device_key.hpp"
#include "model/json/json_codec.hpp"
#include "model/state/data_directory.hpp"
#include "model/state/state_file.hpp"
#include "platform/data_protection.hpp"
#include "platform/system_file_operations.hpp"
#include "state_fixture.hpp"
#include "temporary_directory.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora::model {
namespace {

using platform::sim::FileOperation;
using testing::sample_state;
using testing::StateFileFixture;

class StateFileTest : public ::testing::Test, public StateFileFixture {
protected:
    std::string file_text() const { return files.file(path).value_or("<no file>"); }
    std::size_t saves() const { return files.calls(FileOperation::Rename); }

    // Replaces the first occurrence of `from` in `text`.
    static std::string replaced(std::string text, std::string_view from, std::string_view to)
    {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }

    // The secret values as they stand in the file.
    static std::string stored_value(const std::string& text, std::string_view key)
    {
        const std::string marker = "\"" + std::string(key) + "\": \"";
        const auto start = text.find(marker);
        if (start == std::string::npos) return {};
        const auto begin = start + marker.size();
        return text.substr(begin, text.find('"', begin) - begin);
    }
};

TEST_F(StateFileTest, AMissingFileGivesAFreshStateSavedAtOnce)
{
    auto loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_EQ(loaded->schemaVersion, 4u);
    EXPECT_FALSE(loaded->group);
    EXPECT_FALSE(loaded->device.customName);
    EXPECT_FALSE(loaded->needsGroupName);
    EXPECT_EQ(loaded->settings, AppSettings {});
    EXPECT_EQ(loaded->device.identity.name, "Desk");
    EXPECT_EQ(loaded->device.identity.platform, this_platform());

    // The identity belongs to the key pair.
    auto private_key = private_key_from_text(loaded->device.privateKey.view());
    ASSERT_TRUE(private_key);
    auto public_key = x25519_public_key(*private_key);
    ASSERT_TRUE(public_key);
    EXPECT_EQ(loaded->device.identity.publicKey, public_key_text(*public_key));
    EXPECT_EQ(loaded->device.identity.id, device_id_from_public_key(*public_key));

    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(files.file_mode(path), 0600u);
    EXPECT_NE(stored_value(file_text(), "privateKey"), loaded->device.privateKey.view())
        << "stored protected";
    EXPECT_NE(file_text().find("\"schemaVersion\": 4"), std::string::npos);
    EXPECT_NE(file_text().find("\"group\": null"), std::string::npos);

    auto again = load_persisted_state(path, services);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *loaded);
    EXPECT_EQ(saves(), 1u) << "a file that needs no correction is not rewritten";
}

TEST_F(StateFileTest, AFreshStateThatCannotBeSavedIsAnError)
{
    files.fail(FileOperation::Flush);
    auto loaded = load_persisted_state(path, services);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain_text(), "could not flush Velmora state: Input/output error");
    EXPECT_FALSE(files.file(path));
}

// The pretty layout, key order and null group of the file, pinned once.
TEST_F(StateFileTest, WritesThePrettyLayout)
{
    PersistedState state;
    state.device.identity = DeviceIdentity {
        .id = "66687aadf862bd776c8fc18b", .name = "Desk", .platform = Platform::Linux, .publicKey = "pub"
    };
    state.device.privateKey = testing::key_text(3);
    const std::string stored = std::string(testing::key_text(3).view());
    const std::string expected = "{\n"
                                 "  \"schemaVersion\": 4,\n"
                                 "  \"device\": {\n"
                                 "    \"identity\": {\n"
                                 "      \"id\": \"66687aadf862bd776c8fc18b\",\n"
                                 "      \"name\": \"Desk\",\n"
                                 "      \"platform\": \"linux\",\n"
                                 "      \"publicKey\": \"pub\"\n"
                                 "    },\n"
                                 "    \"privateKey\": \""
        + stored
        + "\",\n"
          "    \"customName\": false\n"
          "  },\n"
          "  \"group\": null,\n"
          "  \"settings\": {\n"
          "    \"inputEnabled\": true,\n"
          "    \"clipboardEnabled\": true,\n"
          "    \"sharingPaused\": false,\n"
          "    \"remoteViewEnabled\": false,\n"
          "    \"autoFullscreenRemoteView\": false,\n"
          "    \"runAtStartup\": true,\n"
          "    \"launchMinimized\": true,\n"
          "    \"showClipboardPulse\": true,\n"
          "    \"videoQuality\": \"balanced\",\n"
          "    \"internetFallbackEnabled\": false,\n"
          "    \"internetVideoEnabled\": false,\n"
          "    \"relayUrl\": \""
        + default_relay_url()
        + "\"\n"
          "  },\n"
          "  \"needsGroupName\": false\n"
          "}";
    EXPECT_EQ(plain_text(state), expected);
}

TEST_F(StateFileTest, SavesAndLoadsEveryRecord)
{
    const PersistedState state = sample_state();
    ASSERT_TRUE(save_persisted_state(path, state, services));
    const std::string first = file_text();
    EXPECT_EQ(stored_value(first, "privateKey").size(), base64url_length(48)) << "the fake protector's blob";
    EXPECT_EQ(stored_value(first, "secret").size(), base64url_length(48));

    auto loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_EQ(*loaded, state);
    EXPECT_EQ(saves(), 1u);

    ASSERT_TRUE(save_persisted_state(path, state, services));
    EXPECT_EQ(file_text(), first) << "two saves of the same state give the same bytes";
}

// Every correction the loader makes rewrites the file at once; the rewritten file then loads
// without another correction.
TEST_F(StateFileTest, CorrectionsRewriteTheFileAtLoad)
{
    const PersistedState state = sample_state();
    struct Case {
        const char* reason;
        std::string from;
        std::string to;
        bool plain_secrets = false;
        std::function<void(const PersistedState&)> check;
    };
    const Case cases[] = {
        { "an uncustomised name follows the default name",
            "\"name\": \"Desk\",\n      \"platform\": \"linux\"",
            "\"name\": \"Old name\",\n      \"platform\": \"linux\"", false,
            [](const PersistedState& s) { EXPECT_EQ(s.device.identity.name, "Desk"); } },
        { "input sharing is always on", "\"inputEnabled\": true", "\"inputEnabled\": false", false,
            [](const PersistedState& s) { EXPECT_TRUE(s.settings.inputEnabled); } },
        { "clipboard sharing is always on", "\"clipboardEnabled\": true", "\"clipboardEnabled\": false",
            false, [](const PersistedState& s) { EXPECT_TRUE(s.settings.clipboardEnabled); } },
        { "a minimised start is always on", "\"launchMinimized\": true", "\"launchMinimized\": false", false,
            [](const PersistedState& s) { EXPECT_TRUE(s.settings.launchMinimized); } },
        { "plain secrets are rewritten protected", "", "", true,
            [&](const PersistedState& s) {
                EXPECT_EQ(s.device.privateKey, state.device.privateKey);
                EXPECT_EQ(s.group->secret, state.group->secret);
            } },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        files.clear_failures();
        std::string text;
        if (row.plain_secrets) {
            text = plain_text(state);
        } else {
            ASSERT_TRUE(save_persisted_state(path, state, services));
            text = replaced(file_text(), row.from, row.to);
        }
        files.put_file(path, text);
        const std::size_t before = saves();

        auto loaded = load_persisted_state(path, services);
        ASSERT_TRUE(loaded) << loaded.error().chain_text();
        row.check(*loaded);
        EXPECT_EQ(*loaded, state);
        EXPECT_EQ(saves(), before + 1) << "rewritten at load";
        EXPECT_EQ(stored_value(file_text(), "privateKey").size(), base64url_length(48)) << "protected";
        EXPECT_EQ(stored_value(file_text(), "secret").size(), base64url_length(48)) << "protected";

        auto again = load_persisted_state(path, services);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, state);
        EXPECT_EQ(saves(), before + 1) << "nothing left to correct";

        // A correction that cannot be saved fails the load, and the file stays as it was.
        files.put_file(path, text);
        files.fail(FileOperation::Rename, "Read-only file system");
        auto refused = load_persisted_state(path, services);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().chain_text(), "Read-only file system");
        EXPECT_EQ(file_text(), text);
    }
}

TEST_F(StateFileTest, AFileThatNeedsNoCorrectionStaysByteIdentical)
{
    PersistedState state = sample_state();
    state.device.customName = true;
    state.device.identity.name = "Named by the user";
    ASSERT_TRUE(save_persisted_state(path, state, services));
    const std::string before = file_text();
    const std::size_t saved = saves();

    auto loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->device.identity.name, "Named by the user") << "a custom name stays";
    EXPECT_EQ(saves(), saved);
    EXPECT_EQ(files.calls(FileOperation::Open), saved);
    EXPECT_EQ(file_text(), before);
}

TEST_F(StateFileTest, TheNameFollowsTheSettingBetweenRuns)
{
    ASSERT_TRUE(load_persisted_state(path, services));
    environment.set("VELMORA_DEVICE_NAME", "  Study PC  ");
    auto loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->device.identity.name, "Study PC");
    EXPECT_EQ(saves(), 2u);
    environment.unset("VELMORA_DEVICE_NAME");
    loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->device.identity.name, "host-a");
}

// A plain file is read as before and rewritten protected at load; the keys survive both ways.
TEST_F(StateFileTest, PlainSecretsMigrateToTheProtectedForm)
{
    const PersistedState state = sample_state();
    const std::string plain = plain_text(state);
    EXPECT_EQ(stored_value(plain, "privateKey"), state.device.privateKey.view());
    EXPECT_EQ(stored_value(plain, "privateKey").size(), 43u);
    files.put_file(path, plain);

    auto loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, state);
    const std::string migrated = file_text();
    EXPECT_NE(migrated, plain);
    EXPECT_EQ(migrated.find(state.device.privateKey.view()), std::string::npos);
    EXPECT_EQ(migrated.find(state.group->secret.view()), std::string::npos);

    auto again = load_persisted_state(path, services);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, state);
    EXPECT_EQ(file_text(), migrated);
}

// Without a protection service nothing pretends: the plain form stays, and reading it back is
// no reason to rewrite the file on every start.
TEST_F(StateFileTest, ThePlainProtectorKeepsPlainFilesAsTheyAre)
{
    auto plain_protector = platform::make_plain_data_protector();
    StateFileServices plain_services { files, *plain_protector, environment, host_name, random };
    const PersistedState state = sample_state();
    const std::string plain = plain_text(state);
    files.put_file(path, plain);
    auto loaded = load_persisted_state(path, plain_services);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, state);
    EXPECT_EQ(saves(), 0u);

    // A protected file cannot be opened without the service: start-up fails, the file stays.
    ASSERT_TRUE(save_persisted_state(path, state, services));
    const std::string protected_text = file_text();
    auto refused = load_persisted_state(path, plain_services);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(),
        "saved Velmora state is invalid: field `privateKey` could not be unprotected: protected value cannot "
        "be "
        "opened: no per-user data protection is available");
    EXPECT_EQ(file_text(), protected_text);
}

TEST_F(StateFileTest, RefusedFilesAreLeftUntouched)
{
    const PersistedState state = sample_state();
    const std::string valid = plain_text(state);
    const std::string private_key(state.device.privateKey.view());
    const std::string identity = to_json_text(state.device.identity);
    const std::string device = "[" + identity + ", \"" + private_key + "\"]";
    const std::string group_state = to_json_text(state.group->state);
    const std::string settings = to_json_text(state.settings);
    struct Case {
        const char* reason;
        std::string text;
        std::string cause_prefix; // the reader's message starts with it
    };
    const Case cases[] = {
        { "white space only", " \n\t ", "" },
        { "a byte-order mark before the JSON", "\xEF\xBB\xBF" + valid, "" },
        { "the root lacks needsGroupName", replaced(valid, ",\n  \"needsGroupName\": false", ""),
            "missing field `needsGroupName`" },
        { "the root lacks settings", replaced(valid, "\"settings\"", "\"settingz\""),
            "missing field `settings`" },
        { "a key given twice",
            replaced(valid, "\"needsGroupName\": false", "\"needsGroupName\": false, \"group\": null"),
            "duplicate field `group`" },
        { "text after the document", valid + " {}", "" },
        { "a short array form", "[4]", "invalid length 1, expected struct PersistedState with 5 elements" },
        { "a value of the wrong kind", "true",
            "invalid type: boolean `true`, expected struct PersistedState" },
        { "a short array form of the root", "[4, " + device + ", null, " + settings + "]",
            "invalid length 4, expected struct PersistedState with 5 elements" },
        { "a device array without its key", "[4, [" + identity + "], null, " + settings + ", false]",
            "invalid length 1, expected struct PersistedDevice with 3 elements" },
        { "a group array without its secret",
            "[4, " + device + ", [" + group_state + "], " + settings + ", false]",
            "invalid length 1, expected struct PersistedGroup with 2 elements" },
        { "a device of the wrong kind", replaced(valid, "\"device\": {", "\"device\": 5, \"ignored\": {"),
            "invalid type: integer (1 bytes), expected struct PersistedDevice" },
        { "a group of the wrong kind", replaced(valid, "\"group\": {", "\"group\": \"x\", \"ignored\": {"),
            "invalid type: string (1 bytes), expected struct PersistedGroup" },
        { "a schema version that is no u32", replaced(valid, "\"schemaVersion\": 4", "\"schemaVersion\": -1"),
            "invalid value: integer (2 bytes), expected u32" },
        { "a private key that is no text", replaced(valid, "\"" + private_key + "\"", "5"),
            "invalid type: integer (1 bytes), expected a string" },
        { "settings without videoQuality", replaced(valid, "    \"videoQuality\": \"balanced\",\n", ""),
            "missing field `videoQuality`" },
        { "settings without runAtStartup", replaced(valid, "    \"runAtStartup\": true,\n", ""),
            "missing field `runAtStartup`" },
        { "a private key in neither form", replaced(valid, private_key, "not base64!"),
            "field `privateKey` holds neither a key nor a protected value" },
        { "a protected key that does not open",
            replaced(valid, private_key, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
            "field `privateKey` could not be unprotected: protected value has an unknown form" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        files.put_file(path, row.text);
        const std::size_t opened = files.calls(FileOperation::Open);
        auto loaded = load_persisted_state(path, services);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(), "saved Velmora state is invalid");
        ASSERT_NE(loaded.error().cause(), nullptr);
        const std::string cause = loaded.error().cause()->chain_text();
        EXPECT_TRUE(cause.starts_with(row.cause_prefix)) << cause;
        if (row.cause_prefix.empty() || row.cause_prefix.starts_with("missing")
            || row.cause_prefix.starts_with("duplicate") || row.cause_prefix.starts_with("invalid")) {
            // Reader errors are the reader's own message, position included.
            JsonReaderOptions options;
            options.quote_input_text = false;
            auto direct = read_json_document<PersistedState>(row.text, options);
            ASSERT_FALSE(direct);
            EXPECT_EQ(cause, direct.error().chain_text());
        }
        EXPECT_EQ(files.file(path), row.text) << "not replaced";
        EXPECT_EQ(files.calls(FileOperation::Open), opened) << "nothing written";
    }
}

// A file others may read that cannot be made private (not ours, a read-only mount) is refused
// before its secrets are read, and left as it is.
TEST_F(StateFileTest, AFileThatCannotBeMadePrivateIsRefusedAndKept)
{
    ASSERT_TRUE(load_persisted_state(path, services));
    const std::string text = file_text();
    struct Case {
        const char* reason;
        unsigned directory_mode;
        unsigned file_mode;
        std::string error;
    };
    const Case cases[] = {
        { "file", 0700, 0644,
            "saved Velmora state /data/state.json is open to other users and could not be made private: "
            "Operation not permitted" },
        { "directory", 0755, 0600,
            "Velmora data directory /data is open to other users and could not be made private: "
            "Operation not permitted" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        files.put_directory("/data", row.directory_mode);
        files.put_file(path, text, row.file_mode);
        files.fail(FileOperation::RestrictToOwner, "Operation not permitted");
        const auto saves_before = saves();
        auto loaded = load_persisted_state(path, services);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().chain_text(), row.error);
        EXPECT_EQ(file_text(), text);
        EXPECT_EQ(files.file_mode(path), row.file_mode);
        EXPECT_EQ(files.directory_mode("/data"), row.directory_mode);
        EXPECT_EQ(saves(), saves_before);
        files.clear_failures();
    }
}

TEST_F(StateFileTest, AnUnreadableFileIsNeverReplaced)
{
    files.put_file(path, plain_text(sample_state()));
    files.fail(FileOperation::Read, "Permission denied");
    auto loaded = load_persisted_state(path, services);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain_text(), "could not read saved Velmora state: Permission denied");
    EXPECT_EQ(files.calls(FileOperation::Open), 0u);
}

// The array forms in writer order: the device's third element defaults, the group may be null.
TEST_F(StateFileTest, ReadsTheArrayForms)
{
    const PersistedState state = sample_state();
    const std::string identity = to_json_text(state.device.identity);
    const std::string key = "\"" + std::string(state.device.privateKey.view()) + "\"";
    const std::string group
        = "[" + to_json_text(state.group->state) + ", \"" + std::string(state.group->secret.view()) + "\"]";
    const std::string settings = to_json_text(state.settings);
    struct Case {
        const char* reason;
        std::string text;
        bool custom_name;
        bool has_group;
    };
    const Case cases[] = {
        { "a device of two elements takes customName false",
            "[4, [" + identity + ", " + key + "], null, " + settings + ", false]", false, false },
        { "a device of three elements",
            "[4, [" + identity + ", " + key + ", true], " + group + ", " + settings + ", false]", true,
            true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        files.put_file(path, row.text);
        auto loaded = load_persisted_state(path, services);
        ASSERT_TRUE(loaded) << loaded.error().chain_text();
        EXPECT_EQ(loaded->device.identity, state.device.identity);
        EXPECT_EQ(loaded->device.privateKey, state.device.privateKey);
        EXPECT_EQ(loaded->device.customName, row.custom_name);
        ASSERT_EQ(loaded->group.has_value(), row.has_group);
        if (row.has_group) EXPECT_EQ(*loaded->group, *state.group);
        EXPECT_EQ(loaded->settings, state.settings);
    }
}

// The loader accepts any schema version and leaves it to the group core's repair: a file that
// needs no correction keeps its version and is not rewritten.
TEST_F(StateFileTest, AnySchemaVersionLoadsAsItIs)
{
    ASSERT_TRUE(save_persisted_state(path, sample_state(), services));
    const std::string saved = file_text();
    for (const std::uint32_t version : { 0u, 3u, 4u, 4294967295u }) {
        SCOPED_TRACE(version);
        const std::string text
            = replaced(saved, "\"schemaVersion\": 4", "\"schemaVersion\": " + std::to_string(version));
        files.put_file(path, text);
        const std::size_t before = saves();
        auto loaded = load_persisted_state(path, services);
        ASSERT_TRUE(loaded) << loaded.error().chain_text();
        EXPECT_EQ(loaded->schemaVersion, version);
        EXPECT_EQ(saves(), before);
        EXPECT_EQ(file_text(), text);
    }
}

// Python's json module writes the same pretty layout: two-space indent, ": " after a key, "," at
// line ends, [] for an empty list, no line break after the final brace, UTF-8 as it is.
TEST_F(StateFileTest, ThePrettyLayoutIsPythonsIndentTwo)
{
    if (!testing::system_python_available()) GTEST_SKIP() << "no system Python";
    PersistedState state = sample_state();
    state.device.customName = true;
    state.device.identity.name = "B\u00fcro \"Nord\"\t\x01";
    const std::string text = plain_text(state);
    auto python = testing::run_system_python("import json, sys\n"
                                             "text = sys.stdin.buffer.read().decode('utf-8')\n"
                                             "sys.stdout.buffer.write(json.dumps(json.loads(text), indent=2, "
                                             "ensure_ascii=False).encode('utf-8'))\n",
        text);
    ASSERT_TRUE(python);
    EXPECT_EQ(*python, text);
}

// With a real protection the two secrets differ between two saves (a fresh nonce each time);
// everything else is byte-identical, and both files load to the same state.
TEST_F(StateFileTest, TwoSavesDifferOnlyInTheProtectedSecrets)
{
    constexpr std::array<std::uint8_t, platform::wrapping_key_length> wrapping_key { 7, 7, 7 };
    auto sealing = platform::make_sealing_data_protector(wrapping_key);
    StateFileServices sealed_services { files, *sealing, environment, host_name, random };
    const PersistedState state = sample_state();
    std::string texts[2];
    for (auto& text : texts) {
        ASSERT_TRUE(save_persisted_state(path, state, sealed_services));
        text = file_text();
        auto loaded = load_persisted_state(path, sealed_services);
        ASSERT_TRUE(loaded) << loaded.error().chain_text();
        EXPECT_EQ(*loaded, state);
    }
    EXPECT_NE(texts[0], texts[1]);
    for (auto& text : texts) {
        text = replaced(text, stored_value(text, "privateKey"), "<privateKey>");
        text = replaced(text, stored_value(text, "secret"), "<secret>");
    }
    EXPECT_EQ(texts[0], texts[1]);
}

// Four settings have defaults; a file without them loads with those and needs no rewrite.
TEST_F(StateFileTest, SettingsWithoutTheirDefaultedKeysLoad)
{
    ASSERT_TRUE(save_persisted_state(path, sample_state(), services));
    std::string text = replaced(file_text(), "    \"sharingPaused\": false,\n", "");
    text = replaced(text,
        "\"videoQuality\": \"balanced\",\n    \"internetFallbackEnabled\": false,\n    "
        "\"internetVideoEnabled\": "
        "false,\n    \"relayUrl\": \""
            + default_relay_url() + "\"",
        "\"videoQuality\": \"balanced\"");
    files.put_file(path, text);
    const std::size_t before = saves();
    auto loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_FALSE(loaded->settings.sharingPaused);
    EXPECT_FALSE(loaded->settings.internetFallbackEnabled);
    EXPECT_FALSE(loaded->settings.internetVideoEnabled);
    EXPECT_EQ(loaded->settings.relayUrl, default_relay_url());
    EXPECT_EQ(*loaded, sample_state());
    EXPECT_EQ(saves(), before);
    EXPECT_EQ(file_text(), text);
}

TEST_F(StateFileTest, OptionalAndUnknownKeys)
{
    const PersistedState state = sample_state();
    std::string text = replaced(plain_text(state), "\"needsGroupName\": false",
        "\"needsGroupName\": false,\n  \"notes\": [1, {\"deep\": null}]");
    files.put_file(path, text);
    auto loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_EQ(*loaded, state);
    EXPECT_EQ(file_text().find("notes"), std::string::npos) << "dropped at the next save";

    PersistedState alone = state;
    alone.group.reset();
    std::string without_group = replaced(plain_text(alone), "\n  \"group\": null,", "");
    files.put_file(path, without_group);
    loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_FALSE(loaded->group);
    EXPECT_NE(file_text().find("\"group\": null"), std::string::npos) << "always written";

    std::string without_custom_name = replaced(plain_text(alone), ",\n    \"customName\": false", "");
    files.put_file(path, without_custom_name);
    loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_FALSE(loaded->device.customName);
}

// A number that is not finite would be written as null, which no reader accepts: the next start
// would fail on the file. The save is refused instead and the file stays readable.
TEST_F(StateFileTest, NonFiniteNumbersAreRefusedAtSave)
{
    const PersistedState good = sample_state();
    ASSERT_TRUE(save_persisted_state(path, good, services));
    const std::string before = file_text();
    struct Case {
        const char* reason;
        std::function<void(PersistedState&)> spoil;
        const char* key;
    };
    const Case cases[] = {
        { "NaN", [](PersistedState& s) { s.group->state.layout[1].x = std::nan(""); }, "x" },
        { "infinity", [](PersistedState& s) { s.group->state.layout[0].width = INFINITY; }, "width" },
        { "negative infinity", [](PersistedState& s) { s.group->state.layout[1].height = -INFINITY; },
            "height" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        PersistedState state = good;
        row.spoil(state);
        auto saved = save_persisted_state(path, state, services);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().chain_text(),
            std::string("could not write Velmora state: field `") + row.key
                + "` holds a number that is not finite");
        EXPECT_EQ(file_text(), before);
    }
    EXPECT_TRUE(load_persisted_state(path, services));
}

TEST_F(StateFileTest, SaveFailuresLeaveTheOldFile)
{
    const PersistedState state = sample_state();
    ASSERT_TRUE(save_persisted_state(path, state, services));
    const std::string before = file_text();
    PersistedState changed = state;
    changed.group->state.name = "Renamed";
    struct Case {
        const char* reason;
        std::function<void()> arrange;
        std::string expected;
    };
    const Case cases[] = {
        { "open", [&] { files.fail(FileOperation::Open, "No space left on device"); },
            "could not open temporary Velmora state: No space left on device" },
        { "write", [&] { files.fail(FileOperation::Write, "No space left on device"); },
            "could not write Velmora state: No space left on device" },
        { "flush", [&] { files.fail(FileOperation::Flush, "Input/output error"); },
            "could not flush Velmora state: Input/output error" },
        { "rename", [&] { files.fail(FileOperation::Rename, "Device or resource busy"); },
            "Device or resource busy" },
        { "protection", [&] { protector.fail_protect("keyring is locked"); },
            "could not protect Velmora state: field `privateKey` could not be protected: keyring is locked" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        files.clear_failures();
        protector.fail_protect(std::nullopt);
        row.arrange();
        auto saved = save_persisted_state(path, changed, services);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().chain_text(), row.expected);
        EXPECT_EQ(file_text(), before);
    }
}

// A malformed file must not put a secret's text into the start-up error, which is logged.
TEST_F(StateFileTest, ReadErrorsNeverQuoteASecret)
{
    const PersistedState state = sample_state();
    const std::string private_key(state.device.privateKey.view());
    const std::string secret(state.group->secret.view());
    const std::string valid = plain_text(state);

    // The array form shifted by one puts the key text where a boolean is expected.
    files.put_file(path,
        "[4, [{\"id\": \"a\", \"name\": \"b\", \"platform\": \"linux\", \"publicKey\": \"c\"}, true, \""
            + private_key + "\"], null, {}, false]");
    auto shifted = load_persisted_state(path, services);
    ASSERT_FALSE(shifted);
    EXPECT_EQ(shifted.error().chain_text().find(private_key), std::string::npos)
        << shifted.error().chain_text();

    // A key whose opening quote is lost reads as a number first: its digits are not quoted.
    const std::string digits = "31415926535897932384626433832795";
    files.put_file(path, replaced(valid, "\"" + private_key + "\"", digits + "abc\""));
    auto unquoted = load_persisted_state(path, services);
    ASSERT_FALSE(unquoted);
    EXPECT_EQ(unquoted.error().chain_text(),
        "saved Velmora state is invalid: invalid type: integer (32 bytes), expected a string at line 10 "
        "column 50");
    EXPECT_EQ(unquoted.error().chain_text().find("3141"), std::string::npos);

    // Mutations of a valid file: every error names what was wrong without the text.
    SeededRandom random(7);
    const std::string replacements = "\"{}[],:0 tfn\\x";
    std::size_t errors = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(random_below(random, 3));
        for (int edit = 0; edit < edits; ++edit) {
            const std::size_t at = random_below(random, text.size());
            switch (random_below(random, 3)) {
            case 0:
                text[at] = replacements[random_below(random, replacements.size())];
                break;
            case 1:
                text.erase(at, 1 + random_below(random, 8));
                break;
            default:
                text.insert(at, 1, replacements[random_below(random, replacements.size())]);
                break;
            }
        }
        auto read = read_persisted_state_file_text(text, protector);
        if (read) continue;
        ++errors;
        const std::string message = read.error().chain_text();
        for (const std::string& hidden : { private_key, secret }) {
            ASSERT_EQ(message.find(hidden.substr(0, 12)), std::string::npos) << message;
            ASSERT_EQ(message.find(hidden.substr(hidden.size() - 12)), std::string::npos) << message;
        }
    }
    EXPECT_GT(errors, 1000u);
}

// Without a Secret Service the secrets stay plain, so the file's privacy rests on its mode: 0600
// in a 0700 directory, whatever the protector.
TEST(StateFileOnDisk, AFreshDataDirectoryGetsAPrivateStateFile)
{
    testing::TemporaryDirectory directory;
    const auto data = directory.path() / "new" / "data";
    FakeEnvironment environment { { "VELMORA_DATA_DIR", data.string() }, { "VELMORA_DEVICE_NAME", "Desk" } };
    auto files = platform::make_system_file_operations();
    auto protector = platform::make_plain_data_protector();
    FixedHostName host_name { "host-a" };
    SeededRandom random { 1 };
    StateFileServices services { *files, *protector, environment, host_name, random };

    auto path = persisted_state_path(environment, xdg_user_data_folders(environment), *files);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, data / "state.json");
    auto loaded = load_persisted_state(*path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_EQ(testing::permissions_of(data), std::filesystem::perms(0700));
    EXPECT_EQ(testing::permissions_of(data.parent_path()), std::filesystem::perms(0700));
    EXPECT_EQ(testing::permissions_of(*path), std::filesystem::perms(0600));
    EXPECT_FALSE(std::filesystem::exists(data / "state.json.tmp"));
    const std::string text = files->read_whole_file(*path, state_file_size_limit).value();
    EXPECT_NE(text.find("\"schemaVersion\": 4"), std::string::npos);
    EXPECT_NE(text.find(loaded->device.privateKey.view()), std::string::npos)
        << "plain, and nothing claims otherwise";

    auto again = load_persisted_state(*path, services);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *loaded);
}

// A state file or data directory that others may read is made private at load, with a warning,
// and the state loads as it was saved.
TEST(StateFileOnDisk, AStateFileOpenToOthersIsMadePrivateWithAWarning)
{
    testing::TemporaryDirectory directory;
    const auto data = directory.path() / "data";
    FakeEnvironment environment { { "VELMORA_DATA_DIR", data.string() }, { "VELMORA_DEVICE_NAME", "Desk" } };
    auto files = platform::make_system_file_operations();
    auto protector = platform::make_plain_data_protector();
    FixedHostName host_name { "host-a" };
    SeededRandom random { 1 };
    StateFileServices services { *files, *protector, environment, host_name, random };
    auto path = persisted_state_path(environment, xdg_user_data_folders(environment), *files);
    ASSERT_TRUE(path);
    auto saved = load_persisted_state(*path, services);
    ASSERT_TRUE(saved) << saved.error().chain_text();
    const std::string text_before = files->read_whole_file(*path, state_file_size_limit).value();

    struct Case {
        const char* reason;
        unsigned directory_mode;
        unsigned file_mode;
        std::vector<std::string> warnings;
    };
    const std::string directory_warning
        = "Velmora data directory " + data.string() + " was open to other users; its mode is now 0700";
    const std::string file_warning
        = "saved Velmora state " + path->string() + " was open to other users; its mode is now 0600";
    const Case cases[] = {
        { "file readable by all", 0700, 0644, { file_warning } },
        { "file writable by the group", 0700, 0620, { file_warning } },
        { "directory listable by all", 0755, 0600, { directory_warning } },
        { "both", 0777, 0666, { directory_warning, file_warning } },
        { "both private", 0700, 0600, {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        ASSERT_EQ(::chmod(data.c_str(), row.directory_mode), 0);
        ASSERT_EQ(::chmod(path->c_str(), row.file_mode), 0);
        CapturedLog capture;
        auto loaded = load_persisted_state(*path, services);
        ASSERT_TRUE(loaded) << loaded.error().chain_text();
        EXPECT_EQ(*loaded, *saved);
        EXPECT_EQ(testing::permissions_of(data), std::filesystem::perms(0700));
        EXPECT_EQ(testing::permissions_of(*path), std::filesystem::perms(0600));
        EXPECT_EQ(files->read_whole_file(*path, state_file_size_limit).value(), text_before);
        for (const auto& warning : row.warnings)
            EXPECT_EQ(capture.count_containing(warning), 1u) << warning;
        EXPECT_EQ(capture.count_containing("was open to other users"), row.warnings.size());
    }
}

// Only a regular file of a sane size is read: a FIFO would hang the start, a link to an endless
// device exhaust the memory. Both are refused with a clear error and left as they are.
TEST(StateFileOnDisk, AStateFileThatIsNoRegularFileIsRefusedAndKept)
{
    testing::TemporaryDirectory directory;
    FakeEnvironment environment { { "VELMORA_DEVICE_NAME", "Desk" } };
    auto files = platform::make_system_file_operations();
    auto protector = platform::make_plain_data_protector();
    FixedHostName host_name { "host-a" };
    SeededRandom random { 1 };
    StateFileServices services { *files, *protector, environment, host_name, random };

    const auto fifo = directory.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = directory.path() / "zero.json";
    std::filesystem::create_symlink("/dev/zero", zero);
    const auto large = directory.path() / "large.json";
    std::ofstream(large).close();
    std::filesystem::resize_file(large, state_file_size_limit + 1);

    struct Case {
        const char* reason;
        std::filesystem::path path;
        std::string error;
    };
    const Case cases[] = {
        { "a FIFO", fifo, "could not read saved Velmora state: not a regular file" },
        { "a link to /dev/zero", zero, "could not read saved Velmora state: not a regular file" },
        { "a file over 16 MiB", large, "could not read saved Velmora state: larger than 16777216 bytes" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        const auto type_before = std::filesystem::symlink_status(row.path).type();
        auto loaded = load_persisted_state(row.path, services);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().chain_text(), row.error);
        EXPECT_EQ(std::filesystem::symlink_status(row.path).type(), type_before) << "left alone";
        EXPECT_FALSE(std::filesystem::exists(row.path.string() + ".tmp")) << "nothing written";
    }
    EXPECT_EQ(std::filesystem::file_size(large), state_file_size_limit + 1);
}

} // namespace
} // namespace velmora::model
