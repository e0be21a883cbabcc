#include "base/base64.hpp"
#include "base/log_capture.hpp"
#include "model/state/state_file.hpp"
#include "platform/data_protection.hpp"
#include "platform/sim/fake_data_protector.hpp"
#include "platform/system_file_operations.hpp"
#include "secret_service_session.hpp"
#include "state_fixture.hpp"
#include "support/child_process.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

std::vector<std::uint8_t> secret_bytes(std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(model::plain_secret_length);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

std::string text_of(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

constexpr std::array<std::uint8_t, wrapping_key_length> key_one { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32 };
constexpr std::array<std::uint8_t, wrapping_key_length> key_two { 32, 31, 30 };

// The state file tells the forms apart by length alone, so a protected blob must never be
// as long as a plain secret, whatever its input.
TEST(SealingDataProtector, BlobsNeverHaveThePlainLength)
{
    auto protector = make_sealing_data_protector(key_one);
    EXPECT_TRUE(protector->protects_at_rest());
    for (std::size_t length = 1; length <= 80; ++length) {
        std::vector<std::uint8_t> plain(length, 0xab);
        auto blob = protector->protect(plain);
        ASSERT_TRUE(blob);
        EXPECT_NE(blob->size(), model::plain_secret_length);
        EXPECT_EQ(blob->size(), length + 32);
        auto opened = protector->unprotect(*blob);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain);
    }
    EXPECT_FALSE(protector->protect({})) << "nothing to protect";
}

TEST(SealingDataProtector, SealsFreshlyAndRefusesChangedBlobsWithoutQuotingThem)
{
    auto protector = make_sealing_data_protector(key_one);
    const auto plain = secret_bytes(9);
    auto first = protector->protect(plain);
    auto second = protector->protect(plain);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "a fresh nonce for every seal";
    EXPECT_EQ(text_of(*first).find(text_of(plain)), std::string::npos);

    for (std::size_t i = 0; i < first->size(); ++i) {
        auto changed = *first;
        changed[i] ^= 0x01;
        auto opened = protector->unprotect(changed);
        ASSERT_FALSE(opened) << "byte " << i;
        const std::string message = opened.error().chain_text();
        EXPECT_TRUE(message == "protected value could not be opened with this user's key"
            || message == "protected value has an unknown form")
            << message;
    }
    auto other_user = make_sealing_data_protector(key_two);
    auto opened = other_user->unprotect(*first);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().chain_text(), "protected value could not be opened with this user's key");
    auto truncated = protector->unprotect(std::span(*first).first(40));
    EXPECT_FALSE(truncated);
}

TEST(PlainDataProtector, ClaimsNoProtection)
{
    auto protector = make_plain_data_protector();
    EXPECT_FALSE(protector->protects_at_rest());
    const auto plain = secret_bytes(3);
    auto blob = protector->protect(plain);
    ASSERT_TRUE(blob);
    EXPECT_EQ(*blob, plain) << "the plain form, which the file tells by its length";
    auto opened = protector->unprotect(std::vector<std::uint8_t>(48, 1));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().chain_text(),
        "protected value cannot be opened: no per-user data protection is available");
}

TEST(FakeDataProtector, RoundTripsWithBlobsOfAnotherLength)
{
    sim::FakeDataProtector protector;
    const auto plain = secret_bytes(5);
    auto blob = protector.protect(plain);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->size(), 48u);
    EXPECT_EQ(protector.unprotect(*blob).value(), plain);
    protector.fail_unprotect("scripted");
    EXPECT_FALSE(protector.unprotect(*blob));
}

// The protector is chosen in a fresh process, so that GLib meets the bus arranged for it. Whatever
// the bus does, the choice ends, falls back to the plain form and says so once. Rows that hang
// get a short answer timeout; the others a long one, so that a slow machine cannot change the
// outcome.
TEST(UserDataProtector, FallsBackToPlainWithOneWarningWhenTheSecretServiceFails)
{
    testing::TemporaryDirectory directory;
    testing::SilentSocket silent_bus(directory.path() / "silent.socket");
    ASSERT_TRUE(silent_bus.listening());
    std::filesystem::create_directory(directory.path() / "empty");
    testing::PrivateSessionBus empty_bus(directory.path() / "empty");
    ASSERT_FALSE(empty_bus.failure()) << *empty_bus.failure();
    std::filesystem::create_directory(directory.path() / "silent");
    testing::PrivateSessionBus service_bus(directory.path() / "silent");
    ASSERT_FALSE(service_bus.failure()) << *service_bus.failure();
    testing::SilentSecretService silent_service(service_bus.address());
    ASSERT_FALSE(silent_service.failure()) << *silent_service.failure();

    struct Case {
        const char* reason;
        std::string address;
        const char* timeout_ms;
        std::string warning; // how the one warning goes on after "protection at rest is unavailable ("
    };
    const Case cases[] = {
        { "no session bus", "unix:path=/nonexistent/velmora-test-bus", "20000", "no D-Bus session bus: " },
        { "a session bus that never answers", silent_bus.address(), "200",
            "no D-Bus session bus: no answer within 200 ms)" },
        { "a session bus without a Secret Service", empty_bus.address(), "20000",
            "Secret Service lookup failed: " },
        { "a Secret Service that never answers", service_bus.address(), "200",
            "Secret Service lookup failed: no answer within 200 ms)" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        auto probe = testing::run_program(VELMORA_SECRET_SERVICE_PROBE, { row.timeout_ms },
            { { "DBUS_SESSION_BUS_ADDRESS", row.address } });
        ASSERT_EQ(probe.signal, 0) << "the choice did not end\n" << probe.output;
        ASSERT_EQ(probe.exit_status, 0) << probe.output;
        EXPECT_NE(probe.output.find("chosen=plain protects=0 warnings=1"), std::string::npos) << probe.output;
        EXPECT_NE(
            probe.output.find("WARN velmora_lib::model: protection at rest is unavailable (" + row.warning),
            std::string::npos)
            << probe.output;
    }
}

// A Secret Service that would have to show a prompt is declined at once, with the reason and
// without GLib complaining: no default keyring (storing would ask for a new keyring's password),
// or a locked default keyring (storing would ask to unlock it). The answer timeout is long, so
// only a prompt-free decline passes.
TEST(UserDataProtector, DeclinesASecretServiceThatWouldPrompt)
{
    struct Case {
        const char* reason;
        const char* password; // nullptr: no login keyring
        bool lock;
        const char* warning;
    };
    const Case cases[] = {
        { "no default keyring", nullptr, false,
            "the Secret Service has no default keyring and would prompt to create one" },
        { "a locked default keyring", testing::PrivateSecretService::password, true,
            "the default keyring is locked and would prompt to be unlocked" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reason);
        testing::TemporaryDirectory directory;
        testing::PrivateSessionBus bus(directory.path());
        ASSERT_FALSE(bus.failure()) << *bus.failure();
        testing::KeyringDaemon keyring(directory.path(), bus.address(), row.password);
        if (keyring.failure()) GTEST_SKIP() << "no private Secret Service: " << *keyring.failure();
        if (row.lock) {
            auto locked = keyring.lock_default();
            ASSERT_FALSE(locked) << *locked;
        }
        auto probe = testing::run_program(
            VELMORA_SECRET_SERVICE_PROBE, { "30000" }, { { "DBUS_SESSION_BUS_ADDRESS", bus.address() } });
        ASSERT_EQ(probe.signal, 0) << "the choice did not end\n" << probe.output;
        EXPECT_NE(probe.output.find("chosen=plain protects=0 warnings=1"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find(row.warning), std::string::npos) << probe.output;
        EXPECT_EQ(probe.output.find("CRITICAL"), std::string::npos) << probe.output;
        EXPECT_EQ(probe.output.find("WARNING **"), std::string::npos) << probe.output;
    }
}

// Declined at start, the protector keeps secrets plain and asks again on a later save, not
// before the retry interval; once the source hands out a protector, secrets are sealed.
TEST(RetryingDataProtector, FallsBackToPlainAndSealsOnceTheSourceAnswers)
{
    ManualClock clock;
    int attempts = 0;
    bool available = false;
    auto source = [&]() -> Result<std::unique_ptr<model::DataProtector>> {
        ++attempts;
        if (!available) return fail("the keyring would prompt");
        return std::unique_ptr<model::DataProtector>(make_sealing_data_protector(key_one));
    };
    CapturedLog log;
    auto protector
        = make_retrying_data_protector(source, { .retry_interval = std::chrono::seconds(30) }, clock);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(log.count_containing("protection at rest is unavailable (the keyring would prompt)"), 1u);
    EXPECT_FALSE(protector->protects_at_rest());
    EXPECT_EQ(protector->name(), "plain");

    const auto plain = secret_bytes(21);
    available = true;
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(protector->protect(plain).value(), plain) << "too soon to ask again";
    EXPECT_EQ(attempts, 1);

    available = false;
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(protector->protect(plain).value(), plain);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(protector->protect(plain).value(), plain);
    EXPECT_EQ(attempts, 2) << "the interval runs from the last attempt";

    available = true;
    clock.advance(std::chrono::seconds(30));
    auto blob = protector->protect(plain);
    ASSERT_TRUE(blob);
    EXPECT_EQ(attempts, 3);
    EXPECT_NE(*blob, plain);
    EXPECT_TRUE(protector->protects_at_rest());
    EXPECT_EQ(protector->unprotect(*blob).value(), plain);
    EXPECT_EQ(make_sealing_data_protector(key_one)->unprotect(*blob).value(), plain);
    clock.advance(std::chrono::hours(1));
    EXPECT_TRUE(protector->protect(plain));
    EXPECT_EQ(attempts, 3) << "a protector once handed out is kept";
    EXPECT_EQ(log.count_containing("protection at rest is available now"), 1u);
    EXPECT_EQ(log.count_containing("protection at rest is unavailable"), 1u) << "warned once, at start";
}

class SecretServiceDataProtectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!service().running())
            GTEST_SKIP() << "no private Secret Service could be started: " << service().failure();
        // Each test starts with a keyring that holds no key.
        auto cleared = service().clear_keys();
        ASSERT_FALSE(cleared) << *cleared;
    }

    static testing::PrivateSecretService& service() { return testing::PrivateSecretService::instance(); }

    // Stores `text` as the key item, in `collection` (default: the default collection).
    static void store_key_item(std::string_view text, const char* collection = SECRET_COLLECTION_DEFAULT)
    {
        GError* error = nullptr;
        const std::string value(text);
        const gboolean stored = secret_password_store_sync(&wrapping_key_schema(), collection, "test key",
            value.c_str(), nullptr, &error, wrapping_key_purpose_attribute, wrapping_key_purpose, nullptr);
        ASSERT_TRUE(stored) << error->message;
    }
};

TEST_F(SecretServiceDataProtectorTest, KeepsOneKeyPerUserInTheKeyring)
{
    auto first = make_secret_service_data_protector();
    ASSERT_TRUE(first) << first.error().chain_text();
    EXPECT_TRUE((*first)->protects_at_rest());
    EXPECT_EQ((*first)->name(), "secret-service");

    const auto plain = secret_bytes(11);
    auto blob = (*first)->protect(plain);
    ASSERT_TRUE(blob);
    EXPECT_NE(blob->size(), model::plain_secret_length);

    // A second start finds the same key in the keyring and opens what the first one sealed.
    auto second = make_secret_service_data_protector();
    ASSERT_TRUE(second) << second.error().chain_text();
    auto opened = (*second)->unprotect(*blob);
    ASSERT_TRUE(opened) << opened.error().chain_text();
    EXPECT_EQ(*opened, plain);

    auto chosen = make_user_data_protector();
    EXPECT_EQ(chosen->name(), "secret-service");
}

// A key that the keyring holds but keeps locked (its unlock prompt dismissed or impossible)
// must not be replaced by a new one: every state sealed under the old key would be lost for good.
// Here the key sits in a collection of its own, locked, while the default collection stays open
// for a new key to be stored in.
TEST_F(SecretServiceDataProtectorTest, AKeyThatStaysLockedIsNeverReplaced)
{
    std::string collection;
    auto created = service().create_collection("Velmora test", collection);
    ASSERT_FALSE(created) << *created;
    store_key_item(base64url_encode(key_one), collection.c_str());
    const auto plain = secret_bytes(13);
    const auto sealed = make_sealing_data_protector(key_one)->protect(plain).value();

    auto locked = service().lock(collection);
    ASSERT_FALSE(locked) << *locked;
    struct Unlock {
        testing::PrivateSecretService& service;
        const std::string& collection;
        ~Unlock() { service.unlock(collection); }
    } unlock_at_end { service(), collection };

    auto declined = make_secret_service_data_protector();
    ASSERT_FALSE(declined) << "a new key was made while the old one is locked";
    EXPECT_EQ(declined.error().chain_text(), "the Secret Service keeps the Velmora key locked");
    EXPECT_EQ(service().key_items(), 1u) << "no second key stored";

    auto unlocked = service().unlock(collection);
    ASSERT_FALSE(unlocked) << *unlocked;
    auto protector = make_secret_service_data_protector();
    ASSERT_TRUE(protector) << protector.error().chain_text();
    auto opened = (*protector)->unprotect(sealed);
    ASSERT_TRUE(opened) << "the old key is still the key";
    EXPECT_EQ(*opened, plain);
}

TEST_F(SecretServiceDataProtectorTest, DeclinesAKeyOfAnUnknownForm)
{
    store_key_item("not a key");
    auto declined = make_secret_service_data_protector();
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error().chain_text(), "the Secret Service holds a Velmora key of an unknown form");
    EXPECT_EQ(service().key_items(), 1u) << "the item is left for the user to look at";
}

// The whole state file through the real keyring: a plain file migrates at load, the file then
// holds sealed blobs, and another start (a new protector, the same keyring) reads the same keys.
TEST_F(SecretServiceDataProtectorTest, ProtectsTheStateFile)
{
    testing::TemporaryDirectory directory;
    const auto path = directory.path() / "state.json";
    auto files = make_system_file_operations();
    FakeEnvironment environment { { "VELMORA_DEVICE_NAME", "Desk" } };
    model::FixedHostName host_name { "host-a" };
    SeededRandom random { 5 };
    const model::PersistedState state = testing::sample_state();
    {
        std::ofstream plain(path);
        plain << testing::StateFileFixture::plain_text(state);
    }

    auto protector = make_secret_service_data_protector();
    ASSERT_TRUE(protector) << protector.error().chain_text();
    model::StateFileServices services { *files, **protector, environment, host_name, random };
    auto loaded = model::load_persisted_state(path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_EQ(*loaded, state);

    const std::string text = files->read_whole_file(path, model::state_file_size_limit).value();
    EXPECT_EQ(text.find(state.device.privateKey.view()), std::string::npos);
    EXPECT_EQ(text.find(state.group->secret.view()), std::string::npos);
    const auto at = text.find("\"privateKey\": \"");
    ASSERT_NE(at, std::string::npos);
    const std::string stored = text.substr(at + 15, text.find('"', at + 15) - (at + 15));
    EXPECT_EQ(stored.size(), base64url_length(64)) << "a sealed blob: tag, nonce, 32 bytes, tag";
    EXPECT_TRUE(stored.starts_with("dm1zM")) << "the form tag \"vms1\"";
    EXPECT_EQ(testing::permissions_of(path), std::filesystem::perms(0600));

    auto next_start = make_secret_service_data_protector();
    ASSERT_TRUE(next_start);
    model::StateFileServices next_services { *files, **next_start, environment, host_name, random };
    auto reloaded = model::load_persisted_state(path, next_services);
    ASSERT_TRUE(reloaded) << reloaded.error().chain_text();
    EXPECT_EQ(*reloaded, state);
    EXPECT_EQ(files->read_whole_file(path, model::state_file_size_limit).value(), text)
        << "nothing left to correct";
}

} // namespace
} // namespace velmora::platform
