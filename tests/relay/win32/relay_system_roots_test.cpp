// The relay's TLS trusts Windows' "ROOT" store (wine's holds the host's roots): against the
// test relay, whose certificates come from a test CA of its own, the connection is verified
// once that CA is in the store and refused while it is not. The TLS context is made once per
// process, so each half runs in a program run of its own (see tests/windows_tests.cmake), and
// the CA is taken out of the store again at the end of the trusting run. wine reads the root
// store once per process (Windows reads it at each opening): the CA added, the connection is
// made by a new process of this program.

#include "platform/trusted_roots.hpp"
#include "relay/relay_socket.hpp"
#include "relay/relay_url.hpp"
#include "support/win32_child_lines.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <optional>
#include <string>
#include <vector>
#include <wincrypt.h>
#include <windows.h>

namespace velmora::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The relay's ports line, from the script that runs this program beside the relay.
std::optional<nlohmann::json> relay_ports()
{
    const char* text = std::getenv("VELMORA_TEST_RELAY_PORTS");
    if (text == nullptr) return std::nullopt;
    return nlohmann::json::parse(text, nullptr, false);
}

ValidatedRelayUrl url(const nlohmann::json& ports, const char* port_name)
{
    const std::string text = fmt::format("wss://127.0.0.1:{}/v2/connect", ports[port_name].get<int>());
    auto validated = validate_relay_url(text);
    EXPECT_TRUE(validated) << text;
    return validated.value_or(ValidatedRelayUrl {});
}

// How the connection ended: none when it was made.
std::optional<std::string> connect_end(const ValidatedRelayUrl& target)
{
    asio::io_context io;
    auto future = asio::co_spawn(
        io,
        [&]() -> async::Task<std::optional<std::string>> {
            auto connected = co_await connect_relay(target, 20s);
            if (connected.socket) co_return std::nullopt;
            co_return connected.end ? connected.end->text : std::string("no reason");
        }(),
        asio::use_future);
    io.run_for(30s);
    if (future.wait_for(0s) != std::future_status::ready) return "the attempt did not end";
    return future.get();
}

std::vector<unsigned char> der_of_pem_file(const std::string& path)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
    if (!file) return {};
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
    if (!certificate) return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    if (length <= 0) return {};
    std::vector<unsigned char> bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

// The test CA in the user's "ROOT" store (its registry part) while the object lives.
class RootStoreEntry {
public:
    explicit RootStoreEntry(const std::vector<unsigned char>& der)
    {
        m_store
            = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        if (m_store == nullptr) return;
        CertAddEncodedCertificateToStore(m_store, X509_ASN_ENCODING, der.data(),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &m_context);
        // The registry store writes its changes when it is closed or told to commit them.
        if (m_context != nullptr) CertControlStore(m_store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~RootStoreEntry()
    {
        if (m_context != nullptr) CertDeleteCertificateFromStore(m_context);
        if (m_store != nullptr) CertCloseStore(m_store, 0);
    }
    RootStoreEntry(const RootStoreEntry&) = delete;
    RootStoreEntry& operator=(const RootStoreEntry&) = delete;

    bool added() const { return m_context != nullptr; }

private:
    HCERTSTORE m_store = nullptr;
    PCCERT_CONTEXT m_context = nullptr;
};

class RelaySystemRoots : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto ports = relay_ports();
        ASSERT_TRUE(ports && ports->is_object())
            << "run beside the test relay (tests/support/with_test_relay.py)";
        m_ports = *ports;
        m_ca = der_of_pem_file(m_ports["ca_file_windows"].get<std::string>());
        ASSERT_FALSE(m_ca.empty()) << "the test CA could not be read";
        install_tls_crypto_provider();
    }

    nlohmann::json m_ports;
    std::vector<unsigned char> m_ca;
};

std::size_t roots_read_into_a_fresh_store()
{
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    auto added = platform::add_system_trusted_roots(*store);
    EXPECT_TRUE(added) << added.error().chain_text();
    return added.value_or(0);
}

constexpr const char* child_variable = "VELMORA_ROOTS_BEFORE";

TEST_F(RelaySystemRoots, WithTheTestCaInTheStoreTheRelayIsVerified)
{
    const std::size_t before = roots_read_into_a_fresh_store();
    // wine fills the store from the host's roots.
    EXPECT_GT(before, 0u);
    RootStoreEntry entry(m_ca);
    ASSERT_TRUE(entry.added()) << "the test CA could not be added to the ROOT store: error "
                               << GetLastError();

    // A new process of this program, told how many roots there were before; its report is its
    // output, not a file.
    wchar_t own[MAX_PATH] {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    SetEnvironmentVariableA(child_variable, std::to_string(before).c_str());
    SetEnvironmentVariableA("GTEST_OUTPUT", nullptr);
    const auto errors
        = std::filesystem::temp_directory_path() / fmt::format("velmora-roots-{}.log", GetCurrentProcessId());
    auto child = testing::Win32ChildLines::start(
        L"\"" + std::wstring(own) + L"\" --gtest_filter=RelaySystemRoots.InANewProcess*", errors);
    SetEnvironmentVariableA(child_variable, nullptr);
    ASSERT_TRUE(child) << "this program could not be started again: error " << GetLastError();
    std::string output;
    while (auto line = child->read_line(60s))
        output += *line + "\n";
    EXPECT_EQ(child->wait_exit(60s), std::optional<DWORD>(0)) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    std::error_code ignored;
    std::filesystem::remove(errors, ignored);
}

TEST_F(RelaySystemRoots, InANewProcessTheCaIsTrustedAndTheRelayVerified)
{
    const char* before = std::getenv(child_variable);
    if (before == nullptr) GTEST_SKIP() << "started by WithTheTestCaInTheStoreTheRelayIsVerified";
    EXPECT_EQ(roots_read_into_a_fresh_store(), std::stoul(before) + 1);
    EXPECT_EQ(connect_end(url(m_ports, "wss_good_port")), std::nullopt);
    // Verification is still on: the right CA does not vouch for another host or a lapsed date.
    for (const char* port : { "wss_wrong_host_port", "wss_expired_port" }) {
        auto end = connect_end(url(m_ports, port));
        ASSERT_TRUE(end) << port;
        EXPECT_NE(end->find("certificate verify failed"), std::string::npos) << port << ": " << *end;
    }
}

TEST_F(RelaySystemRoots, WithoutTheTestCaTheRelayIsRefused)
{
    auto end = connect_end(url(m_ports, "wss_good_port"));
    ASSERT_TRUE(end) << "a relay whose CA the system does not trust was accepted";
    EXPECT_NE(end->find("unable to get local issuer certificate"), std::string::npos) << *end;
}

} // namespace
} // namespace velmora::relay
