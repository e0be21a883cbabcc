// Fuzz target: any text a relay may send during sign-in, through both sign-in readers and, when a
// challenge reads, its checks.
//
// Every input must give a record or an error without a crash, a sanitizer report or unbounded work.

#include "relay/sign_in_messages.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::relay;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto challenge = read_challenge(text)) {
        auto key = check_relay_challenge(*challenge, challenge->auth_context);
        if (!key && key.error().message().empty()) std::abort();
    } else if (challenge.error().message().empty()) {
        std::abort();
    }
    if (auto authenticated = read_authenticated(text)) {
        auto checked = check_relay_authenticated(
            *authenticated, authenticated->device_id, authenticated->group_id_b64);
        if (!checked && checked.error().message().empty()) std::abort();
    } else if (authenticated.error().message().empty()) {
        std::abort();
    }
    return 0;
}
