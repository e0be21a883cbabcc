// velmora-wire: reads or writes one wire message, for developers looking at traffic.
//
//   velmora-wire decode [--hex] < message    prints the message as JSON, or the decode error
//   velmora-wire encode [--hex] < json       prints the message's canonical bytes
//
// Both keep the decoder's limits: the JSON may nest no deeper than a message may.
//
// --hex reads (decode) or writes (encode) hexadecimal text instead of raw bytes.

#include "base/hex.hpp"
#include "protocol/wire/wire_message_json.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view usage = "usage: velmora-wire decode|encode [--hex]\n";

std::string read_all(std::istream& in)
{
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Hex digits, ignoring white space; nothing for anything else.
bool parse_hex(std::string_view text, std::vector<std::uint8_t>& out)
{
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'       ? c - 'a' + 10
            : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                         : -1;
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0;
}

int decode(bool hex_input)
{
    const std::string input = read_all(std::cin);
    std::vector<std::uint8_t> bytes;
    if (hex_input) {
        if (!parse_hex(input, bytes)) {
            std::cerr << "velmora-wire: the input is not hexadecimal\n";
            return 2;
        }
    } else {
        bytes.assign(input.begin(), input.end());
    }
    // Streamed: the text of a message with megabytes of bytes is many times its size.
    auto written = velmora::protocol::write_wire_message_json_text(bytes, [](std::string_view piece) {
        std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    if (!written) {
        std::cerr << "decode error (" << velmora::protocol::decode_error_kind_name(written.error().kind)
                  << "): " << written.error().message << '\n';
        return 1;
    }
    std::cout << '\n';
    return 0;
}

int encode(bool hex_output)
{
    auto bytes = velmora::protocol::wire_message_from_json_text(read_all(std::cin));
    if (!bytes) {
        std::cerr << "encode error: " << bytes.error().chain_text() << '\n';
        return 1;
    }
    if (hex_output)
        std::cout << velmora::to_lower_hex(*bytes) << '\n';
    else
        std::cout.write(
            reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    bool hex = false;
    std::string_view command;
    for (std::string_view argument : arguments) {
        if (argument == "--hex")
            hex = true;
        else if (command.empty())
            command = argument;
        else
            command = "";
    }
    if (command == "decode") return decode(hex);
    if (command == "encode") return encode(hex);
    std::cerr << usage;
    return 2;
}
