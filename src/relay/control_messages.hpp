#pragma once
// The relay's control plane: what this computer asks of the relay (ClientControl) and what the
// relay tells it (ServerControl), one JSON object per WebSocket Text message.

#include "base/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::relay {

struct ClientControl {
    struct SetPeers {
        std::vector<std::string> peers; // public key texts
    };
    struct OpenSession {
        std::string request_id;
        std::string peer_public_key_b64;
    };
    struct CloseSession {
        std::string session_id;
    };
    struct Ping {
        std::string request_id;
    };
    std::variant<SetPeers, OpenSession, CloseSession, Ping> value;
};

struct ServerControl {
    struct PeerOnline {
        std::string peer_device_id;
        std::string peer_public_key_b64;
    };
    struct PeerOffline {
        std::string peer_device_id;
        std::string peer_public_key_b64;
    };
    struct SessionReady {
        std::string session_id;
        std::optional<std::string> request_id; // absent: the peer opened the session
        std::string peer_device_id;
        std::string peer_public_key_b64;
    };
    struct SessionFailed {
        std::optional<std::string> request_id;
        std::string code;
    };
    struct SessionClosed {
        std::string session_id;
        std::string code;
    };
    struct Pong {
        std::optional<std::string> request_id;
    };
    struct Error {
        std::optional<std::string> request_id;
        std::string code;
    };
    std::variant<PeerOnline, PeerOffline, SessionReady, SessionFailed, SessionClosed, Pong, Error> value;
};

// Compact JSON with "type" first and the fields in their order. Every value we send is ASCII
// we made ourselves; a control holding anything else is dropped with a warning (nullopt)
// rather than sent or allowed to end the process.
std::optional<std::string> encode_client_control(const ClientControl& control);

// The JSON reader's error on failure; the caller logs and drops the message.
Result<ServerControl> read_server_control(std::string_view text);

} // namespace velmora::relay
