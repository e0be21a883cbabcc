#pragma once
// What this computer remembers between runs, as kept in memory: the root of state.json.
//
// The device private key and the group secret are held as their plain key text (base64url, 43
// characters) in SecretText, which wipes itself and has no formatter. Only the file holds them
// protected (state_file.hpp).

#include "model/group_records.hpp"
#include "model/group_state.hpp"
#include "model/json/json_codec.hpp"
#include "model/record.hpp"
#include "model/secret.hpp"
#include "model/settings.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::model {

// The layout version a fresh state is written with (the loader accepts any value).
inline constexpr std::uint32_t current_schema_version = 4;

struct PersistedDevice {
    DeviceIdentity identity;
    SecretText privateKey; // the device's X25519 private key text
    bool customName = false; // the user named this computer; until then its name follows the default
    friend bool operator==(const PersistedDevice&, const PersistedDevice&) = default;
};

struct PersistedGroup {
    GroupState state;
    SecretText secret; // the group secret's text (32 bytes)
    friend bool operator==(const PersistedGroup&, const PersistedGroup&) = default;
};

struct PersistedState {
    std::uint32_t schemaVersion = current_schema_version;
    PersistedDevice device;
    std::optional<PersistedGroup> group; // always written, as null when there is none
    AppSettings settings;
    bool needsGroupName = false; // a generated group name still waits for the user's own
    friend bool operator==(const PersistedState&, const PersistedState&) = default;
};

template <> struct RecordDefinition<PersistedDevice> {
    static constexpr std::string_view name = "PersistedDevice";
    static constexpr auto fields = std::tuple {
        field("identity", &PersistedDevice::identity),
        field("privateKey", &PersistedDevice::privateKey),
        field("customName", &PersistedDevice::customName, Presence::Default),
    };
};

template <> struct RecordDefinition<PersistedGroup> {
    static constexpr std::string_view name = "PersistedGroup";
    static constexpr auto fields = std::tuple {
        field("state", &PersistedGroup::state),
        field("secret", &PersistedGroup::secret),
    };
};

template <> struct RecordDefinition<PersistedState> {
    static constexpr std::string_view name = "PersistedState";
    static constexpr auto fields = std::tuple {
        field("schemaVersion", &PersistedState::schemaVersion),
        field("device", &PersistedState::device),
        field("group", &PersistedState::group, Presence::Optional),
        field("settings", &PersistedState::settings),
        field("needsGroupName", &PersistedState::needsGroupName),
    };
};

// A secret's text in the file: a JSON string, read straight into wiped storage. Which form the
// text is in (plain or protected) is the state file's business, not the codec's.
template <> struct JsonCodec<SecretText> {
    static bool read(JsonReader& reader, SecretText& out)
    {
        if (reader.peek() != JsonToken::String) return reader.fail_invalid_type("a string");
        SecretText text;
        std::string buffer;
        const bool read = reader.read_string(buffer);
        text = SecretText(std::move(buffer));
        if (read) out = std::move(text);
        return read;
    }
    static void write(JsonWriter& writer, const SecretText& value) { writer.string(value.view()); }
};

} // namespace velmora::model
