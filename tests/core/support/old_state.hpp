#pragma once
// A state file as an older version wrote it, for the repair tests.

#include "model/default_relay_url.hpp"
#include "model/state/state_fixture.hpp"

#include <cctype>
#include <string>

namespace velmora::testing {

// Schema 3, the old relay path with its host in capitals and blanks around it, no Internet
// policy, a stale own member name and a layout without the second member.
inline model::PersistedState old_state()
{
    model::PersistedState state = sample_state();
    state.schemaVersion = 3;
    std::string host(model::default_relay_host);
    for (char& c : host)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    state.settings.relayUrl = "  wss://" + host + "/v1/connect  ";
    state.group->state.internet.reset();
    state.group->state.members[0].name = "Old desk name";
    state.group->state.layout.pop_back();
    return state;
}

} // namespace velmora::testing
