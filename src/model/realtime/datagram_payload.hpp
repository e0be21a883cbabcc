#pragma once
// The body of a real-time message: who sent it (session and sequence) and the event itself.

#include "model/input/remote_input.hpp"
#include "model/realtime/session_id.hpp"
#include "model/record.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace velmora::model {

// A cursor for the remote-view preview of the lease `lease_id`, handed unchanged to the front end.
struct Cursor {
    std::string lease_id;
    double x = 0.0;
    double y = 0.0;
    bool visible = false;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// Alternatives in variant order: the index of the std::variant is the wire position.
using DatagramEvent = std::variant<RemoteInput, Cursor>;

enum class DatagramEventKind : std::uint8_t { Input, Cursor };

template <> struct EnumDefinition<DatagramEventKind> {
    static constexpr std::array<std::string_view, 2> names { "Input", "Cursor" };
};
static_assert(variant_count<DatagramEventKind> == std::variant_size_v<DatagramEvent>);
inline constexpr std::string_view datagram_event_variant_index_expecting = "variant index 0 <= i < 2";

inline DatagramEventKind datagram_event_kind(const DatagramEvent& event)
{
    return static_cast<DatagramEventKind>(event.index());
}

struct DatagramPayload {
    SessionId session_id {};
    // One counter per sending process, shared by all its targets, starting at 1.
    std::uint64_t sequence = 0;
    DatagramEvent event;
    friend bool operator==(const DatagramPayload&, const DatagramPayload&) = default;
};

template <> struct RecordDefinition<Cursor> {
    // Gives the expecting text "struct variant DatagramEvent::Cursor".
    static constexpr std::string_view name = "variant DatagramEvent::Cursor";
    static constexpr auto fields = std::tuple {
        field("lease_id", &Cursor::lease_id),
        field("x", &Cursor::x),
        field("y", &Cursor::y),
        field("visible", &Cursor::visible),
    };
};

template <> struct RecordDefinition<DatagramPayload> {
    static constexpr std::string_view name = "DatagramPayload";
    static constexpr auto fields = std::tuple {
        field("session_id", &DatagramPayload::session_id),
        field("sequence", &DatagramPayload::sequence),
        field("event", &DatagramPayload::event),
    };
};

static_assert(definition_is_valid<Cursor>() && definition_is_valid<DatagramPayload>());

} // namespace velmora::model
