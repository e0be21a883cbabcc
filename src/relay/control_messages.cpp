#include "relay/control_messages.hpp"

#include "base/log.hpp"
#include "model/json/json_writer.hpp"
#include "model/record.hpp"
#include "relay/strict_json.hpp"

#include <array>
#include <tuple>

namespace velmora::relay {

// A variant's fields with the kind's "type" entry beside them, as the relay writes them.
template <typename Body> struct Tagged : Body {
    std::string type;
};

} // namespace velmora::relay

namespace velmora::model {

using relay::ServerControl;
using relay::Tagged;
using Text = std::string;
using OptionalText = std::optional<std::string>;

template <> struct RecordDefinition<Tagged<ServerControl::PeerOnline>> {
    using W = Tagged<ServerControl::PeerOnline>;
    static constexpr std::string_view name = "PeerOnline";
    static constexpr auto fields = std::tuple {
        field<W, Text>("type", &W::type),
        field<W, Text>("peer_device_id", &W::peer_device_id),
        field<W, Text>("peer_public_key_b64", &W::peer_public_key_b64),
    };
};

template <> struct RecordDefinition<Tagged<ServerControl::PeerOffline>> {
    using W = Tagged<ServerControl::PeerOffline>;
    static constexpr std::string_view name = "PeerOffline";
    static constexpr auto fields = std::tuple {
        field<W, Text>("type", &W::type),
        field<W, Text>("peer_device_id", &W::peer_device_id),
        field<W, Text>("peer_public_key_b64", &W::peer_public_key_b64),
    };
};

template <> struct RecordDefinition<Tagged<ServerControl::SessionReady>> {
    using W = Tagged<ServerControl::SessionReady>;
    static constexpr std::string_view name = "SessionReady";
    static constexpr auto fields = std::tuple {
        field<W, Text>("type", &W::type),
        field<W, Text>("session_id", &W::session_id),
        field<W, OptionalText>("request_id", &W::request_id, Presence::Optional),
        field<W, Text>("peer_device_id", &W::peer_device_id),
        field<W, Text>("peer_public_key_b64", &W::peer_public_key_b64),
    };
};

template <> struct RecordDefinition<Tagged<ServerControl::SessionFailed>> {
    using W = Tagged<ServerControl::SessionFailed>;
    static constexpr std::string_view name = "SessionFailed";
    static constexpr auto fields = std::tuple {
        field<W, Text>("type", &W::type),
        field<W, OptionalText>("request_id", &W::request_id, Presence::Optional),
        field<W, Text>("code", &W::code),
    };
};

template <> struct RecordDefinition<Tagged<ServerControl::SessionClosed>> {
    using W = Tagged<ServerControl::SessionClosed>;
    static constexpr std::string_view name = "SessionClosed";
    static constexpr auto fields = std::tuple {
        field<W, Text>("type", &W::type),
        field<W, Text>("session_id", &W::session_id),
        field<W, Text>("code", &W::code),
    };
};

template <> struct RecordDefinition<Tagged<ServerControl::Pong>> {
    using W = Tagged<ServerControl::Pong>;
    static constexpr std::string_view name = "Pong";
    static constexpr auto fields = std::tuple {
        field<W, Text>("type", &W::type),
        field<W, OptionalText>("request_id", &W::request_id, Presence::Optional),
    };
};

template <> struct RecordDefinition<Tagged<ServerControl::Error>> {
    using W = Tagged<ServerControl::Error>;
    static constexpr std::string_view name = "Error";
    static constexpr auto fields = std::tuple {
        field<W, Text>("type", &W::type),
        field<W, OptionalText>("request_id", &W::request_id, Presence::Optional),
        field<W, Text>("code", &W::code),
    };
};

} // namespace velmora::model

namespace velmora::relay {

namespace {

// In the order of ServerControl's variant.
constexpr std::array<std::string_view, 7> server_kinds {
    "peer_online",
    "peer_offline",
    "session_ready",
    "session_failed",
    "session_closed",
    "pong",
    "error",
};

template <typename Body> Result<ServerControl> read_kind(std::string_view text)
{
    auto tagged = model::read_json_document<Tagged<Body>>(text, relay_json_options);
    if (!tagged) return fail(tagged.error());
    return ServerControl { Body(std::move(*tagged)) };
}

bool is_ascii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

class ControlWriter {
public:
    explicit ControlWriter(std::string_view type)
    {
        m_out = "{\"type\":";
        text(type);
    }
    void entry(std::string_view key, std::string_view value)
    {
        name(key);
        text(value);
    }
    void entry(std::string_view key, const std::vector<std::string>& values)
    {
        name(key);
        m_out.push_back('[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0) m_out.push_back(',');
            text(values[i]);
        }
        m_out.push_back(']');
    }
    std::optional<std::string> finish(std::string_view type) &&
    {
        if (!m_ascii) {
            VELMORA_WARN(log_targets::relay, "dropped a relay control \"{}\" holding non-ASCII text", type);
            return std::nullopt;
        }
        m_out.push_back('}');
        return std::move(m_out);
    }

private:
    void name(std::string_view key)
    {
        m_out.push_back(',');
        model::append_json_string(m_out, key);
        m_out.push_back(':');
    }
    void text(std::string_view value)
    {
        m_ascii = m_ascii && is_ascii(value);
        model::append_json_string(m_out, value);
    }

    std::string m_out;
    bool m_ascii = true;
};

} // namespace

std::optional<std::string> encode_client_control(const ClientControl& control)
{
    struct Visitor {
        std::optional<std::string> operator()(const ClientControl::SetPeers& c) const
        {
            ControlWriter writer("set_peers");
            writer.entry("peers", c.peers);
            return std::move(writer).finish("set_peers");
        }
        std::optional<std::string> operator()(const ClientControl::OpenSession& c) const
        {
            ControlWriter writer("open_session");
            writer.entry("request_id", c.request_id);
            writer.entry("peer_public_key_b64", c.peer_public_key_b64);
            return std::move(writer).finish("open_session");
        }
        std::optional<std::string> operator()(const ClientControl::CloseSession& c) const
        {
            ControlWriter writer("close_session");
            writer.entry("session_id", c.session_id);
            return std::move(writer).finish("close_session");
        }
        std::optional<std::string> operator()(const ClientControl::Ping& c) const
        {
            ControlWriter writer("ping");
            writer.entry("request_id", c.request_id);
            return std::move(writer).finish("ping");
        }
    };
    return std::visit(Visitor {}, control.value);
}

Result<ServerControl> read_server_control(std::string_view text)
{
    auto scan = scan_relay_json(text, server_kinds);
    if (!scan) return fail(scan.error());
    const std::string& type = *scan->type;
    if (type == "peer_online") return read_kind<ServerControl::PeerOnline>(text);
    if (type == "peer_offline") return read_kind<ServerControl::PeerOffline>(text);
    if (type == "session_ready") return read_kind<ServerControl::SessionReady>(text);
    if (type == "session_failed") return read_kind<ServerControl::SessionFailed>(text);
    if (type == "session_closed") return read_kind<ServerControl::SessionClosed>(text);
    if (type == "pong") return read_kind<ServerControl::Pong>(text);
    return read_kind<ServerControl::Error>(text);
}

} // namespace velmora::relay
