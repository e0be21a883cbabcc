// Fuzz target: any TXT record and address set of a resolved instance, through
// parse_resolved_service.
//
// The input is read as DNS TXT data (length-prefixed strings, "key=value" or a bare key) after
// a first byte that picks how many 4-byte IPv4 addresses follow. Every input must give a
// sighting or an error without a crash or a sanitizer report.

#include "discovery/mdns_txt.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    using namespace velmora::discovery;
    std::span<const std::uint8_t> input(data, size);
    platform::MdnsResolved service;
    service.full_name = "fuzz._velmora._tcp.local.";
    service.port = 4000;
    std::size_t addresses = input.empty() ? 0 : input[0] % 4;
    std::size_t offset = input.empty() ? 0 : 1;
    for (std::size_t i = 0; i < addresses && offset + 4 <= input.size(); ++i, offset += 4) {
        boost::asio::ip::address_v4::bytes_type bytes { input[offset], input[offset + 1], input[offset + 2],
            input[offset + 3] };
        service.addresses.emplace_back(boost::asio::ip::address_v4(bytes));
    }
    while (offset < input.size()) {
        std::size_t length = input[offset++];
        std::string entry(
            reinterpret_cast<const char*>(input.data() + offset), std::min(length, input.size() - offset));
        offset += entry.size();
        std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            service.txt.emplace(entry, std::nullopt);
        else
            service.txt.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    }
    Result<std::vector<platform::InterfaceAddress>> local = std::vector<platform::InterfaceAddress> {
        { "eth0", boost::asio::ip::make_address("10.0.0.1"), boost::asio::ip::make_address("255.0.0.0") }
    };
    auto sighting = parse_resolved_service(service, local, MonotonicClock::time_point {});
    if (!sighting && sighting.error().message().empty()) std::abort();
    if (sighting && !sighting->address.is_v4()) std::abort();
    return 0;
}
