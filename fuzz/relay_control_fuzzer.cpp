// Fuzz target: any Text message a relay may send after sign-in, through read_server_control.
//
// Every input must give a control or an error without a crash, a sanitizer report or unbounded work.

#include "relay/control_messages.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::relay;
    auto control = read_server_control(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!control && control.error().message().empty()) std::abort();
    return 0;
}
