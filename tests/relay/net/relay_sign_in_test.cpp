#include "base/base64.hpp"
#include "model/device_key.hpp"
#include "relay/relay_backoff.hpp"
#include "relay/relay_sign_in.hpp"
#include "relay/relay_socket.hpp"
#include "test_relay_process.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace velmora::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Runs one coroutine to its end, bounded in time. The context outlives the sockets a test keeps.
asio::io_context io;

template <typename T> std::optional<T> run(async::Task<T> task, std::chrono::seconds bound = 30s)
{
    io.restart();
    auto future = asio::co_spawn(io.get_executor(), std::move(task), asio::use_future);
    io.run_for(bound);
    if (future.wait_for(0s) != std::future_status::ready) return std::nullopt;
    return future.get();
}

struct Device {
    model::DeviceIdentity identity;
    model::X25519PrivateKey key;
};

Device make_device()
{
    auto pair = model::generate_device_keypair().value();
    Device device;
    device.identity.publicKey = base64url_encode(pair.public_key);
    device.identity.id = model::device_id_from_public_key(pair.public_key);
    device.identity.name = "test";
    device.key = std::move(pair.private_key);
    return device;
}

class RelaySignIn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tls_dir
            = std::filesystem::temp_directory_path() / ("velmora-relay-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(tls_dir);
        relay = new test::TestRelayProcess(
            VELMORA_TEST_RELAY_SCRIPT, VELMORA_RELAY_CONSTANTS, tls_dir.string());
        // The relay's test CA stands in for the system roots (OpenSSL's standard variable).
        if (relay->ports().contains("ca_file")) {
            ::setenv("SSL_CERT_FILE", relay->ports()["ca_file"].get<std::string>().c_str(), 1);
        }
    }
    static void TearDownTestSuite()
    {
        delete relay;
        relay = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(tls_dir, ignored);
    }
    void SetUp() override
    {
        ASSERT_TRUE(relay->ports().contains("ws_port")) << "the test relay did not start";
        relay->command({ { "cmd", "reset" } });
    }

    void configure(nlohmann::json config) { relay->command({ { "cmd", "set" }, { "config", config } }); }
    nlohmann::json events() { return relay->command({ { "cmd", "events" } })["events"]; }

    ValidatedRelayUrl url(
        const char* scheme, const std::string& port_name, const std::string& host = "127.0.0.1")
    {
        auto text = std::string(scheme) + "://" + host + ":" + std::to_string(relay->port(port_name))
            + "/v2/connect";
        auto validated = validate_relay_url(text);
        EXPECT_TRUE(validated.has_value()) << text;
        return validated.value_or(ValidatedRelayUrl {});
    }

    // Connects and signs in; the end reason, or none on success.
    std::optional<RelayEndReason> attempt(const ValidatedRelayUrl& target, const Device& device,
        std::chrono::nanoseconds step = 10s, std::unique_ptr<RelaySocket>* keep = nullptr)
    {
        auto credentials = derive_relay_credentials(std::vector<std::uint8_t>(32, 0x24)).value();
        auto outcome = run([&]() -> async::Task<std::optional<RelayEndReason>> {
            auto connected = co_await connect_relay(target, 10s);
            if (!connected.socket) co_return connected.end;
            auto signed_in = co_await sign_in_to_relay(*connected.socket,
                SignInInputs { target.host, device.identity, device.key, credentials, step });
            if (auto* end = std::get_if<RelayEndReason>(&signed_in)) co_return *end;
            if (keep) *keep = std::move(connected.socket);
            co_return std::nullopt;
        }());
        if (!outcome) {
            ADD_FAILURE() << "the attempt did not end";
            return RelayEndReason { "hung" };
        }
        return *outcome;
    }

    static inline test::TestRelayProcess* relay = nullptr;
    static inline std::filesystem::path tls_dir;
};

TEST_F(RelaySignIn, SignsInWithExactSizesAndAProofTheRelayVerifies)
{
    const Device device = make_device();
    auto end = attempt(url("ws", "ws_port"), device);
    ASSERT_FALSE(end.has_value()) << end->text;
    const auto credentials = derive_relay_credentials(std::vector<std::uint8_t>(32, 0x24)).value();
    bool seen = false;
    for (const auto& event : events()) {
        if (event["kind"] != "sign_in") continue;
        seen = true;
        EXPECT_EQ(event["message1_size"], 173);
        EXPECT_EQ(event["proof_size"], 117);
        EXPECT_EQ(event["verified"], true);
        EXPECT_EQ(event["device_id"], device.identity.id);
        EXPECT_EQ(event["group_id_b64"], credentials.group_id_text());
    }
    EXPECT_TRUE(seen);
}

TEST_F(RelaySignIn, SignsInOverTlsWithTheTestAuthority)
{
    auto end = attempt(url("wss", "wss_good_port"), make_device());
    EXPECT_FALSE(end.has_value()) << end->text;
    end = attempt(url("wss", "wss_good_port", "localhost"), make_device());
    EXPECT_FALSE(end.has_value()) << end->text;
}

struct CertificateCase {
    std::string port;
    std::string host;
    std::string reason;
};

TEST_F(RelaySignIn, RefusesAWrongHostAndAnExpiredCertificate)
{
    const CertificateCase cases[] = {
        { "wss_wrong_host_port", "127.0.0.1", "IP address mismatch" },
        { "wss_wrong_host_port", "localhost", "hostname mismatch" },
        { "wss_expired_port", "127.0.0.1", "certificate has expired" },
        { "wss_expired_port", "localhost", "certificate has expired" },
    };
    for (const auto& entry : cases) {
        auto end = attempt(url("wss", entry.port, entry.host), make_device());
        ASSERT_TRUE(end.has_value()) << entry.port;
        EXPECT_EQ(end->kind, RelayEndKind::Transport);
        EXPECT_TRUE(end->text.starts_with("could not reach the Internet relay: ")) << end->text;
        EXPECT_TRUE(end->text.ends_with(entry.reason))
            << entry.port << " " << entry.host << ": " << end->text;
    }
}

struct UpgradeCase {
    nlohmann::json config;
    std::uint16_t code;
    std::string text;
    std::optional<std::chrono::nanoseconds> duration;
};

TEST_F(RelaySignIn, UpgradeRefusalsGiveStatusTextAndRetryAfter)
{
    const UpgradeCase cases[] = {
        { { { "upgrade_status", 404 } }, 404, "encrypted relay refused the connection with 404 Not Found",
            std::nullopt },
        { { { "upgrade_status", 503 }, { "retry_after", "45" } }, 503,
            "encrypted relay refused the connection with 503 Service Unavailable", 45s },
        { { { "upgrade_status", 429 }, { "retry_after", "Wed, 21 Oct 2015 07:28:00 GMT" } }, 429,
            "encrypted relay refused the connection with 429 Too Many Requests", std::nullopt },
        { { { "subprotocol", "none" } }, 426, "encrypted relay did not select the required protocol version",
            std::nullopt },
        { { { "subprotocol", "other" } }, 426, "encrypted relay did not select the required protocol version",
            std::nullopt },
    };
    for (const auto& entry : cases) {
        relay->command({ { "cmd", "reset" } });
        configure(entry.config);
        auto end = attempt(url("ws", "ws_port"), make_device());
        ASSERT_TRUE(end.has_value()) << entry.config.dump();
        EXPECT_EQ(end->kind, RelayEndKind::Refused) << end->text;
        EXPECT_EQ(end->code, entry.code);
        EXPECT_EQ(end->text, entry.text);
        EXPECT_EQ(end->duration, entry.duration);
    }
}

TEST_F(RelaySignIn, AMaskedFrameFromTheRelayFailsTheConnection)
{
    configure({ { "raw", "masked" } });
    auto end = attempt(url("ws", "raw_port"), make_device());
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, RelayEndKind::Transport);
    EXPECT_TRUE(end->text.starts_with("encrypted relay connection failed during sign-in: ")) << end->text;
}

// A 101 that fails the WebSocket checks says nothing of our version: it is a transport failure,
// retried soon, never the stepped wait of a refused version.
TEST_F(RelaySignIn, AMalformedSwitchingAnswerIsATransportFailure)
{
    const std::pair<const char*, const char*> cases[] = {
        { "bad_accept", "The WebSocket handshake Sec-WebSocket-Accept field is invalid" },
        { "no_upgrade", "The WebSocket handshake Upgrade field is missing" },
    };
    for (const auto& [mode, reason] : cases) {
        SCOPED_TRACE(mode);
        relay->command({ { "cmd", "reset" } });
        configure({ { "raw", mode } });
        auto end = attempt(url("ws", "raw_port"), make_device());
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->kind, RelayEndKind::Transport);
        EXPECT_EQ(end->text, std::string("could not reach the Internet relay: ") + reason);
        for (std::uint32_t attempts : { 0u, 5u, 40u }) {
            const auto backoff = relay_backoff(*end, attempts, 0.999);
            EXPECT_LE(backoff.delay, 30s) << attempts;
            EXPECT_FALSE(backoff.message) << attempts;
        }
    }
}

TEST_F(RelaySignIn, ARelayThatNeverAnswersTheUpgradeTimesOut)
{
    configure({ { "raw", "silent" } });
    auto outcome = run([&]() -> async::Task<std::optional<RelayEndReason>> {
        auto connected = co_await connect_relay(url("ws", "raw_port"), 300ms);
        co_return connected.end;
    }());
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    EXPECT_EQ((*outcome)->text, "encrypted relay connection timed out");
}

struct StepCase {
    nlohmann::json config;
    RelayEndKind kind;
    std::uint16_t code;
    std::string text; // a prefix when it ends with ": "
};

TEST_F(RelaySignIn, FaultsAtEachStepEndTheAttemptWithTheirTexts)
{
    const StepCase cases[] = {
        { { { "fault", { { "step", "challenge" }, { "action", "close" }, { "code", 4003 } } } },
            RelayEndKind::Closed, 4003, "The Internet relay closed the connection during sign-in" },
        { { { "fault", { { "step", "challenge" }, { "action", "close_no_code" } } } }, RelayEndKind::Closed,
            1005, "The Internet relay closed the connection during sign-in" },
        { { { "fault", { { "step", "authenticated" }, { "action", "close" }, { "code", 4008 } } } },
            RelayEndKind::Closed, 4008, "The Internet relay closed the connection during sign-in" },
        { { { "fault", { { "step", "challenge" }, { "action", "swap" } } } }, RelayEndKind::Transport, 0,
            "encrypted relay sent an invalid challenge" },
        { { { "fault", { { "step", "response" }, { "action", "swap" } } } }, RelayEndKind::Transport, 0,
            "encrypted relay sent an invalid Noise response" },
        { { { "fault", { { "step", "authenticated" }, { "action", "swap" } } } }, RelayEndKind::Transport, 0,
            "encrypted relay sent an invalid authentication reply" },
        { { { "fault", { { "step", "challenge" }, { "action", "malformed" } } } }, RelayEndKind::Transport, 0,
            "encrypted relay challenge is invalid: " },
        { { { "fault", { { "step", "authenticated" }, { "action", "malformed" } } } },
            RelayEndKind::Transport, 0, "encrypted relay authentication reply is invalid: " },
        { { { "fault", { { "step", "response" }, { "action", "garbage" } } } }, RelayEndKind::Transport, 0,
            "encrypted relay Noise response failed: " },
        { { { "fault", { { "step", "challenge" }, { "action", "ping_then_silent" } } } },
            RelayEndKind::Transport, 0, "encrypted relay challenge timed out" },
        { { { "fault", { { "step", "response" }, { "action", "silent" } } } }, RelayEndKind::Transport, 0,
            "encrypted relay Noise response timed out" },
        { { { "fault", { { "step", "authenticated" }, { "action", "silent" } } } }, RelayEndKind::Transport,
            0, "encrypted relay authentication timed out" },
        { { { "device_id", "0123456789abcdef01234567" } }, RelayEndKind::Transport, 0,
            "encrypted relay authenticated a different device" },
        { { { "group_id_b64", base64url_encode(std::vector<std::uint8_t>(32, 9)) } }, RelayEndKind::Transport,
            0, "encrypted relay registered a different group" },
    };
    for (const auto& entry : cases) {
        relay->command({ { "cmd", "reset" } });
        configure(entry.config);
        // A short step bound: the silent cases end on it.
        auto end = attempt(url("ws", "ws_port"), make_device(), 500ms);
        ASSERT_TRUE(end.has_value()) << entry.config.dump();
        EXPECT_EQ(end->kind, entry.kind) << entry.config.dump() << " " << end->text;
        EXPECT_EQ(end->code, entry.code) << entry.config.dump();
        if (entry.text.ends_with(": ")) {
            EXPECT_TRUE(end->text.starts_with(entry.text)) << end->text;
        } else {
            EXPECT_EQ(end->text, entry.text) << entry.config.dump();
        }
    }
}

TEST_F(RelaySignIn, TheRegistryRefusesASecondConnectionAndAFullGroup)
{
    const Device device = make_device();
    std::unique_ptr<RelaySocket> first;
    ASSERT_FALSE(attempt(url("ws", "ws_port"), device, 10s, &first).has_value());
    auto second = attempt(url("ws", "ws_port"), device);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->kind, RelayEndKind::Closed);
    EXPECT_EQ(second->code, 4009);

    configure({ { "max_group_devices", 1 } });
    auto other = attempt(url("ws", "ws_port"), make_device());
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->code, 4004);
}

} // namespace
} // namespace velmora::relay
