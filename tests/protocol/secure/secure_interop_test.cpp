// Interop with an independent Noise implementation (python3-dissononce on Debian's own Python),
// in both roles over loopback TCP: the handshake, then WireMessages each way.

#include "base/hex.hpp"
#include "protocol/secure/secure_message.hpp"
#include "secure_test_support.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::secure::testing {
namespace {

// The Python peer as a child process whose standard output we read line by line.
class PythonPeer {
public:
    explicit PythonPeer(const std::string& arguments)
    {
        const std::string command
            = "/usr/bin/python3 " VELMORA_SOURCE_DIR "/tests/protocol/secure/noise_peer.py " + arguments;
        m_pipe = ::popen(command.c_str(), "r");
    }
    ~PythonPeer()
    {
        if (m_pipe != nullptr) ::pclose(m_pipe);
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    bool started() const { return m_pipe != nullptr; }

    // The next line that starts with `prefix`, without it; empty when the peer ended first.
    std::string line_starting_with(const std::string& prefix)
    {
        char buffer[8192];
        while (std::fgets(buffer, sizeof buffer, m_pipe) != nullptr) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (line.starts_with(prefix)) return line.substr(prefix.size());
        }
        return {};
    }

    int exit_status()
    {
        const int status = ::pclose(m_pipe);
        m_pipe = nullptr;
        return status;
    }

private:
    FILE* m_pipe = nullptr;
};

std::string clipboard_text()
{
    std::string text;
    while (text.size() < 150'000)
        text += "velmora clipboard " + std::to_string(text.size()) + "\n";
    text.resize(150'000);
    return text;
}

struct Conversation {
    std::optional<protocol::PongMessage> pong;
    std::optional<protocol::ClipboardBundle> clipboard;
    std::string failure;
    std::string handshake_hash;
};

// Our side of the exchange: Ping and a three-chunk Clipboard out, Pong and Clipboard back.
async::Task<Conversation> converse(SecureLink& link)
{
    Conversation seen;
    protocol::PingMessage ping;
    ping.sent_at_ms = 1'700'000'000'123;
    ping.sharing_paused = true;
    protocol::ClipboardBundle bundle;
    bundle.id = "4b8f6c1e-2a53-4f0e-9d51-7f3c2a1b9e00";
    bundle.origin_device_id = "66687aadf862bd776c8fc18b";
    bundle.created_at_ms = 1'700'000'000'000;
    bundle.text = clipboard_text();

    const protocol::WireMessage ping_message { ping };
    const protocol::WireMessage clipboard_message { bundle };
    for (const auto* message : { &ping_message, &clipboard_message }) {
        if (auto sent = co_await send_secure_message(link, *message); !sent) {
            seen.failure = "send: " + sent.error().chain_text();
            co_return seen;
        }
    }
    for (int index = 0; index < 2; ++index) {
        auto received = co_await read_secure_message(link);
        if (!received || !*received) {
            seen.failure = received ? "ended early" : "read: " + received.error().chain_text();
            co_return seen;
        }
        if (auto* pong = std::get_if<protocol::PongMessage>(&**received)) seen.pong = *pong;
        if (auto* clipboard = std::get_if<protocol::ClipboardBundle>(&**received))
            seen.clipboard = *clipboard;
    }
    link.close();
    co_return seen;
}

// The conversation on a link our side just opened or accepted.
async::Task<Result<Conversation>> converse_on(Result<SecureLink> link)
{
    if (!link) co_return fail(std::move(link.error()));
    auto seen = co_await converse(*link);
    seen.handshake_hash = to_lower_hex(link->transport().handshake_hash());
    co_return seen;
}

const AcceptingSocketOptions interop_socket_options;

async::Task<Result<Conversation>> connect_and_converse(LanDialTarget target, Identity ours)
{
    auto link = co_await connect_lan_initiator(
        target, ours.keys.private_key, 4000ms, interop_socket_options, SecureLinkConfig {});
    co_return co_await converse_on(std::move(link));
}

async::Task<Result<Conversation>> accept_and_converse(async::TcpAcceptor& acceptor, Identity ours)
{
    auto link = co_await accept_and_respond(acceptor, ours, interop_socket_options, SecureLinkConfig {});
    co_return co_await converse_on(std::move(link));
}

void check_exchange(const Conversation& seen, const nlohmann::json& result, const Identity& ours)
{
    EXPECT_EQ(seen.failure, "") << "our side failed";
    EXPECT_EQ(result.at("handshake_hash"), seen.handshake_hash) << "both sides end with one hash";
    EXPECT_EQ(result.at("remote_static"), to_lower_hex(ours.keys.public_key));
    EXPECT_EQ(result.at("message_sizes"), nlohmann::json::array({ 96, 48 }));

    EXPECT_EQ(result.at("ping").at("sent_at_ms"), 1'700'000'000'123);
    EXPECT_EQ(result.at("ping").at("sharing_paused"), true);
    EXPECT_EQ(result.at("clipboard_text_length"), 150'000);
    EXPECT_EQ(result.at("clipboard_chunks"), 3);
    EXPECT_EQ(result.at("reply_chunks"), 3);
    EXPECT_EQ(result.at("clean_end"), true);

    ASSERT_TRUE(seen.pong.has_value());
    EXPECT_EQ(seen.pong->sent_at_ms, 1'700'000'000'123u);
    EXPECT_EQ(seen.pong->sharing_paused, false);
    ASSERT_TRUE(seen.clipboard.has_value());
    const std::string expected = clipboard_text();
    EXPECT_EQ(seen.clipboard->text, std::string(expected.rbegin(), expected.rend()));
    EXPECT_EQ(seen.clipboard->id, "python-4b8f6c1e-2a53-4f0e-9d51-7f3c2a1b9e00");
}

// Our side's outcome against the report the Python peer prints, then the peer's clean exit.
void check_against_peer(PythonPeer& peer, const Result<Conversation>& seen, const Identity& ours)
{
    ASSERT_TRUE(seen.has_value()) << seen.error().chain_text();
    const std::string result = peer.line_starting_with("RESULT ");
    ASSERT_FALSE(result.empty()) << "the Python peer failed";
    check_exchange(*seen, nlohmann::json::parse(result), ours);
    EXPECT_EQ(peer.exit_status(), 0);
}

TEST(SecureInteropTest, PythonResponder)
{
    const auto ours = fresh_identity();
    const auto theirs = fresh_identity();
    PythonPeer peer("responder --private " + to_lower_hex(theirs.keys.private_key.bytes()));
    ASSERT_TRUE(peer.started());
    const std::string port = peer.line_starting_with("PORT ");
    ASSERT_FALSE(port.empty()) << "the Python peer did not start";

    asio::io_context io;
    LanDialTarget target { asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(std::stoi(port)),
        theirs.public_key_text() };
    auto seen = run_one(io, connect_and_converse(target, ours));
    check_against_peer(peer, seen, ours);
}

TEST(SecureInteropTest, PythonInitiator)
{
    const auto ours = fresh_identity();
    const auto theirs = fresh_identity();
    asio::io_context io;
    async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
    PythonPeer peer("initiator --private " + to_lower_hex(theirs.keys.private_key.bytes()) + " --remote "
        + to_lower_hex(ours.keys.public_key) + " --port " + std::to_string(acceptor.local_endpoint().port()));
    ASSERT_TRUE(peer.started());

    auto seen = run_one(io, accept_and_converse(acceptor, ours));
    check_against_peer(peer, seen, ours);
}

} // namespace
} // namespace velmora::secure::testing
