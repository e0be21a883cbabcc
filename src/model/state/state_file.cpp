#include "model/state/state_file.hpp"

#include "base/base64.hpp"
#include "base/log.hpp"
#include "model/device_key.hpp"
#include "model/platform.hpp"
#include "model/record_checks.hpp"
#include "model/secret.hpp"
#include "model/state/atomic_write.hpp"

#include <vector>

namespace velmora::model {
namespace {

// The text buffer of a save starts this large and grows as needed.
constexpr std::size_t initial_text_capacity = 128;

// Raw bytes that are wiped when they go out of scope.
class WipedBytes {
public:
    explicit WipedBytes(std::vector<std::uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { wipe_secret(m_bytes.data(), m_bytes.size()); }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

Error field_error(std::string_view key, std::string_view what)
{
    return Error(ErrorKind::InvalidInput, "field `" + std::string(key) + "` " + std::string(what));
}

// Memory form (plain key text) -> file form (protected blob as base64url).
Result<SecretText> protect_secret(
    std::string_view key, const SecretText& plain_text, DataProtector& protector)
{
    auto decoded = base64url_decode(plain_text.view());
    if (!decoded) return fail(field_error(key, "is not a key text"));
    WipedBytes plain(std::move(*decoded));
    if (plain.size() != plain_secret_length) return fail(field_error(key, "is not a 32-byte key text"));
    auto blob = protector.protect(plain.bytes());
    if (!blob)
        return fail(
            Error::wrap(field_error(key, "could not be protected").message(), std::move(blob.error())));
    WipedBytes protected_form(std::move(*blob));
    // The reader tells the forms apart by length alone; a protector that made a 32-byte blob
    // would have its output taken for a key.
    if (protector.protects_at_rest() && protected_form.size() == plain_secret_length) {
        return fail(field_error(key, "was protected to a blob of the plain length"));
    }
    return SecretText(base64url_encode(protected_form.bytes()));
}

// File form -> memory form. `plain` tells whether the file held the plain form.
Result<SecretText> unprotect_secret(
    std::string_view key, const SecretText& stored, DataProtector& protector, bool& plain)
{
    auto decoded = base64url_decode(stored.view());
    if (!decoded) return fail(field_error(key, "holds neither a key nor a protected value"));
    WipedBytes bytes(std::move(*decoded));
    if (bytes.size() == plain_secret_length) {
        plain = true;
        // The strict decoder accepts one text per byte sequence, so the text is already canonical.
        return stored;
    }
    auto opened = protector.unprotect(bytes.bytes());
    if (!opened)
        return fail(
            Error::wrap(field_error(key, "could not be unprotected").message(), std::move(opened.error())));
    WipedBytes secret(std::move(*opened));
    if (secret.size() != plain_secret_length)
        return fail(field_error(key, "does not protect a 32-byte value"));
    return SecretText(base64url_encode(secret.bytes()));
}

// The loader's corrections; true when one changed something.
bool corrected(PersistedState& state, const StateFileServices& services)
{
    bool changed = false;
    if (!state.device.customName) {
        std::string name = default_device_name(services.environment, services.host_name);
        if (state.device.identity.name != name) {
            state.device.identity.name = std::move(name);
            changed = true;
        }
    }
    // These three are always on; an older file may still hold them off.
    for (bool* setting :
        { &state.settings.inputEnabled, &state.settings.clipboardEnabled, &state.settings.launchMinimized }) {
        if (!*setting) {
            *setting = true;
            changed = true;
        }
    }
    return changed;
}

} // namespace

Result<std::string> persisted_state_file_text(const PersistedState& state, DataProtector& protector)
{
    if (auto key = first_non_finite_field(state)) {
        return fail(Error::wrap(
            "could not write Velmora state", field_error(*key, "holds a number that is not finite")));
    }
    PersistedState stored = state;
    auto private_key = protect_secret("privateKey", state.device.privateKey, protector);
    if (!private_key)
        return fail(Error::wrap("could not protect Velmora state", std::move(private_key.error())));
    stored.device.privateKey = std::move(*private_key);
    if (state.group) {
        auto secret = protect_secret("secret", state.group->secret, protector);
        if (!secret) return fail(Error::wrap("could not protect Velmora state", std::move(secret.error())));
        stored.group->secret = std::move(*secret);
    }
    std::string text;
    text.reserve(initial_text_capacity);
    write_json(stored, text, JsonLayout::indented());
    return text;
}

Result<ReadStateFile> read_persisted_state_file_text(std::string_view text, DataProtector& protector)
{
    // A malformed file can put a secret's text where another value is expected; the messages
    // then name the text's length instead of quoting it.
    JsonReaderOptions options;
    options.quote_input_text = false;
    auto parsed = read_json_document<PersistedState>(text, options);
    if (!parsed) return fail(std::move(parsed.error()));

    ReadStateFile read { .state = std::move(*parsed) };
    auto private_key
        = unprotect_secret("privateKey", read.state.device.privateKey, protector, read.plain_secrets);
    if (!private_key) return fail(std::move(private_key.error()));
    read.state.device.privateKey = std::move(*private_key);
    if (read.state.group) {
        auto secret = unprotect_secret("secret", read.state.group->secret, protector, read.plain_secrets);
        if (!secret) return fail(std::move(secret.error()));
        read.state.group->secret = std::move(*secret);
    }
    return read;
}

Result<PersistedState> fresh_persisted_state(const StateFileServices& services)
{
    auto pair = generate_device_keypair(services.random);
    if (!pair) return fail(std::move(pair.error()));
    PersistedState state;
    state.schemaVersion = current_schema_version;
    state.device.identity = DeviceIdentity {
        .id = device_id_from_public_key(pair->public_key),
        .name = default_device_name(services.environment, services.host_name),
        .platform = this_platform(),
        .publicKey = public_key_text(pair->public_key),
    };
    state.device.privateKey = private_key_text(pair->private_key);
    state.device.customName = false;
    state.group.reset();
    state.settings = AppSettings {};
    state.needsGroupName = false;
    return state;
}

Result<void> save_persisted_state(
    const std::filesystem::path& path, const PersistedState& state, const StateFileServices& services)
{
    auto text = persisted_state_file_text(state, services.protector);
    if (!text) return fail(std::move(text.error()));
    SecretText wiped(std::move(*text)); // the text holds the secrets' protected (or plain) forms
    const auto bytes
        = std::span(reinterpret_cast<const std::uint8_t*>(wiped.view().data()), wiped.view().size());
    return write_state_file_atomically(services.files, path, bytes);
}

namespace {

// The file holds the device's private key and the group secret: other users must not read it,
// nor list or replace what its folder holds. Nothing is read further when it cannot be made so.
Result<void> keep_private(const std::filesystem::path& path, FileOperations& files)
{
    auto directory = path.parent_path();
    if (directory.empty()) directory = ".";
    struct Place {
        std::filesystem::path path;
        bool directory;
        std::string_view what;
        std::string_view mode;
    };
    for (const Place& place : { Place { directory, true, "Velmora data directory", "0700" },
             Place { path, false, "saved Velmora state", "0600" } }) {
        auto changed = files.restrict_to_owner(place.path, place.directory);
        if (!changed) {
            return fail(Error::wrap(fmt::format("{} {} is open to other users and could not be made private",
                                        place.what, place.path.string()),
                std::move(changed.error())));
        }
        if (*changed == AccessChange::Tightened) {
            VELMORA_WARN(log_targets::model, "{} {} was open to other users; its mode is now {}", place.what,
                place.path.string(), place.mode);
        }
    }
    return {};
}

} // namespace

Result<PersistedState> load_persisted_state(
    const std::filesystem::path& path, const StateFileServices& services)
{
    auto contents = services.files.read_whole_file(path, state_file_size_limit);
    if (!contents) {
        if (contents.error().failure != ReadFailure::NotFound) {
            return fail(Error::wrap("could not read saved Velmora state", std::move(contents.error().error)));
        }
        auto fresh = fresh_persisted_state(services);
        if (!fresh) return fail(std::move(fresh.error()));
        if (auto saved = save_persisted_state(path, *fresh, services); !saved)
            return fail(std::move(saved.error()));
        return fresh;
    }
    SecretText file_text(std::move(*contents));
    if (auto kept = keep_private(path, services.files); !kept) return fail(std::move(kept.error()));

    auto read = read_persisted_state_file_text(file_text.view(), services.protector);
    if (!read) return fail(Error::wrap("saved Velmora state is invalid", std::move(read.error())));

    bool changed = corrected(read->state, services);
    // A secret found in plain form is rewritten protected now, not at some later change.
    if (read->plain_secrets && services.protector.protects_at_rest()) changed = true;
    if (changed) {
        if (auto saved = save_persisted_state(path, read->state, services); !saved)
            return fail(std::move(saved.error()));
    }
    return std::move(read->state);
}

} // namespace velmora::model
