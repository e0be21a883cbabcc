// The Secret Service (through libsecret) keeps this user's wrapping key; the secrets of the
// state file are sealed under it. The key is read once at start-up and kept in memory, so a
// save never waits on D-Bus.
//
// Every D-Bus call shares one cancellable that a deadline cancels: a session bus that accepts
// the connection and never answers, or a locked keyring whose unlock prompt nobody answers,
// would otherwise block start-up for good.
//
// FIXME: one wait stays unbounded. Without DBUS_SESSION_BUS_ADDRESS and $XDG_RUNTIME_DIR/bus,
// GLib autolaunches a bus with dbus-launch, synchronously and without looking at the
// cancellable; that hangs only while the X server itself does not answer. Refusing autolaunch
// would lose the keyring on desktops that rely on it.

#include "base/async/program_thread.hpp"
#include "base/base64.hpp"
#include "platform/data_protection.hpp"
#include "platform/linux/secret_service_key.hpp"

#include <array>
#include <atomic>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <optional>

namespace velmora::platform {
namespace {

constexpr const char* item_label = "Velmora state file key";

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder()
    {
        if (error != nullptr) g_error_free(error);
    }
};

// Secret text handed out by libsecret; wiped when freed.
struct SecretText {
    gchar* text = nullptr;
    ~SecretText() { secret_password_free(text); }
};

// Cancels one GCancellable when the deadline passes. The watch runs on its own thread because
// libsecret's blocking calls spin a private main context that no timeout source of ours reaches.
class Deadline {
public:
    static Result<std::unique_ptr<Deadline>> start(std::chrono::milliseconds timeout)
    {
        auto deadline = std::unique_ptr<Deadline>(new Deadline(timeout));
        auto* self = deadline.get();
        auto watch = async::ProgramThread::start("keyring-deadline", [self] {
            if (self->m_finished.wait_for(self->m_timeout)) return;
            self->m_expired.store(true, std::memory_order_release);
            g_cancellable_cancel(self->m_cancellable);
        });
        if (!watch) return fail(Error::wrap("could not start the Secret Service deadline", watch.error()));
        deadline->m_watch.emplace(std::move(*watch));
        return deadline;
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline()
    {
        m_finished.request_stop();
        if (m_watch) m_watch->join();
        g_object_unref(m_cancellable);
    }

    GCancellable* cancellable() const { return m_cancellable; }

    // The library's error, or the deadline's when it was the deadline that cancelled the call.
    Error explain(std::string_view context, const GError* error) const
    {
        if (error == nullptr) return Error::wrap(context, Error("no reason given"));
        if (m_expired.load(std::memory_order_acquire)
            && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return Error::wrap(context, Error::format("no answer within {} ms", m_timeout.count()));
        }
        return Error::wrap(
            context, Error(error != nullptr && error->message != nullptr ? error->message : "unknown error"));
    }

private:
    explicit Deadline(std::chrono::milliseconds timeout)
        : m_timeout(timeout)
    {
    }

    std::chrono::milliseconds m_timeout;
    GCancellable* m_cancellable = g_cancellable_new();
    async::StopFlag m_finished;
    std::atomic<bool> m_expired { false };
    std::optional<async::ProgramThread> m_watch;
};

// The session bus that libsecret shares. GLib ends the process when the shared session bus
// goes away; a keyring that stops must not take the program with it.
Result<void> check_session_bus(const Deadline& deadline)
{
    GErrorHolder error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error.error);
    if (bus == nullptr) return fail(deadline.explain("no D-Bus session bus", error.error));
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    return {};
}

Result<std::array<std::uint8_t, wrapping_key_length>> decode_key(std::string_view text)
{
    auto bytes = base64url_decode(text);
    if (!bytes || bytes->size() != wrapping_key_length) {
        if (bytes) OPENSSL_cleanse(bytes->data(), bytes->size());
        return fail("the Secret Service holds a Velmora key of an unknown form");
    }
    std::array<std::uint8_t, wrapping_key_length> key {};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    OPENSSL_cleanse(bytes->data(), bytes->size());
    return key;
}

Result<GDBusConnection*> session_bus(const Deadline& deadline)
{
    GErrorHolder error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error.error);
    if (bus == nullptr) return fail(deadline.explain("no D-Bus session bus", error.error));
    return bus;
}

// Every step asks first whether it would need a prompt, and declines rather than show one:
// start-up must not wait on a dialog, and a prompt that nobody answers would hold it for good.
Result<std::array<std::uint8_t, wrapping_key_length>> look_up_or_create_key(const Deadline& deadline)
{
    auto bus = session_bus(deadline);
    if (!bus) return fail(std::move(bus.error()));
    struct BusReference {
        GDBusConnection* bus;
        ~BusReference() { g_object_unref(bus); }
    } reference { *bus };

    KeyItems items;
    {
        GErrorHolder error;
        const auto found = find_key_items(*bus, deadline.cancellable(), &error.error);
        if (!found) return fail(deadline.explain("Secret Service lookup failed", error.error));
        items = *found;
    }
    // A key that exists but stays locked must not be replaced or shadowed by a new one: every
    // state sealed under it could never be opened again. Unlocking it would take a prompt.
    if (items.unlocked == 0 && items.locked > 0)
        return fail("the Secret Service keeps the Velmora key locked");

    if (items.unlocked > 0) {
        GErrorHolder error;
        SecretText stored { secret_password_lookup_sync(&wrapping_key_schema(), deadline.cancellable(),
            &error.error, wrapping_key_purpose_attribute, wrapping_key_purpose, nullptr) };
        if (error.error != nullptr)
            return fail(deadline.explain("Secret Service lookup failed", error.error));
        if (stored.text != nullptr) return decode_key(stored.text);
        // Locked in between: the next attempt finds out how.
        return fail("the Secret Service keeps the Velmora key locked");
    }

    {
        GErrorHolder error;
        const auto prompt = default_collection_prompt(*bus, deadline.cancellable(), &error.error);
        if (!prompt) return fail(deadline.explain("Secret Service lookup failed", error.error));
        if (!prompt->empty()) return fail(*prompt);
    }

    std::array<std::uint8_t, wrapping_key_length> key {};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("could not draw a random key");
    std::string text = base64url_encode(key);
    GErrorHolder error;
    const gboolean stored = secret_password_store_sync(&wrapping_key_schema(), SECRET_COLLECTION_DEFAULT,
        item_label, text.c_str(), deadline.cancellable(), &error.error, wrapping_key_purpose_attribute,
        wrapping_key_purpose, nullptr);
    OPENSSL_cleanse(text.data(), text.size());
    if (!stored) {
        OPENSSL_cleanse(key.data(), key.size());
        return fail(deadline.explain("Secret Service refused to store the key", error.error));
    }
    return key;
}

class SecretServiceDataProtector final : public model::DataProtector {
public:
    explicit SecretServiceDataProtector(std::unique_ptr<model::DataProtector> sealing)
        : m_sealing(std::move(sealing))
    {
    }

    bool protects_at_rest() const override { return true; }
    std::string_view name() const override { return "secret-service"; }

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override
    {
        return m_sealing->protect(plain);
    }

    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override
    {
        return m_sealing->unprotect(blob);
    }

private:
    std::unique_ptr<model::DataProtector> m_sealing;
};

} // namespace

Result<std::unique_ptr<model::DataProtector>> make_secret_service_data_protector(
    const SecretServiceConfig& config)
{
    auto deadline = Deadline::start(config.answer_timeout);
    if (!deadline) return fail(std::move(deadline.error()));
    if (auto bus = check_session_bus(**deadline); !bus) return fail(std::move(bus.error()));
    auto key = look_up_or_create_key(**deadline);
    if (!key) return fail(std::move(key.error()));
    auto sealing = make_sealing_data_protector(*key);
    OPENSSL_cleanse(key->data(), key->size());
    return std::unique_ptr<model::DataProtector>(
        std::make_unique<SecretServiceDataProtector>(std::move(sealing)));
}

} // namespace velmora::platform
