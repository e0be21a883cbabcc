#include "model/payload/snapshot_parts.hpp"

#include <fmt/format.h>

namespace velmora::model {

std::string nearby_address_text(std::string_view ip_address, std::uint16_t port)
{
    return fmt::format("{}:{}", ip_address, port);
}

} // namespace velmora::model
