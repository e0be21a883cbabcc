#pragma once
// A date-time on the wire: its RFC 3339 text as a str, written in UTC and read in the relaxed
// forms that model::parse_rfc3339 takes. Unlike other text fields, a bin is not accepted.

#include "model/payload/date_time.hpp"
#include "protocol/wire/wire_codec.hpp"

#include <string>

namespace velmora::protocol {

template <> struct WireCodec<model::DateTime> {
    static void write(MsgpackWriter& writer, const model::DateTime& value);
    // A text that does not parse fails as an invalid value whose message is the parse error's
    // own text ("premature end of input" ...); any other form as a type error.
    static bool read(MsgpackReader& reader, model::DateTime& out);
    static std::string expecting() { return std::string(model::date_time_expecting); }
};

} // namespace velmora::protocol
