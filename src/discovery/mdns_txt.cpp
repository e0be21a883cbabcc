#include "discovery/mdns_txt.hpp"

#include "base/utf8.hpp"
#include "discovery/service_addresses.hpp"
#include "model/record.hpp"

#include <charconv>

namespace velmora::discovery {

namespace {

void put(std::map<std::string, std::string>& txt, std::string key, std::string_view value)
{
    std::size_t room = platform::txt_entry_max_bytes - key.size() - 1;
    txt.emplace(std::move(key), std::string(utf8_prefix_within(value, room)));
}

template <typename Integer> std::optional<Integer> read_decimal(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    Integer value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    std::string_view trimmed = trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string address_list(const std::vector<boost::asio::ip::address>& addresses)
{
    std::string text = "[";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) text += ", ";
        text += addresses[i].to_string();
    }
    return text + "]";
}

} // namespace

std::map<std::string, std::string> build_lan_txt(const LocalServiceFacts& facts)
{
    std::map<std::string, std::string> txt;
    put(txt, "v", "1");
    put(txt, "id", facts.identity.id);
    put(txt, "name", facts.identity.name);
    put(txt, "platform", model::enum_name(facts.identity.platform));
    put(txt, "pk", facts.identity.publicKey);
    put(txt, "udp", std::to_string(facts.udp_port));
    put(txt, "group_id", facts.group ? facts.group->id : "");
    put(txt, "group_name", facts.group ? facts.group->name : "");
    put(txt, "group_count", std::to_string(facts.group ? facts.group->member_count : 0));
    put(txt, "paused", facts.sharing_paused ? "1" : "0");
    return txt;
}

std::optional<std::string> txt_text(const platform::MdnsTxt& txt, std::string_view key)
{
    auto found = txt.find(std::string(key));
    if (found == txt.end()) return std::nullopt;
    if (!found->second || !is_valid_utf8(*found->second)) return std::string();
    return *found->second;
}

std::optional<std::uint16_t> read_txt_port(std::string_view text)
{
    return read_decimal<std::uint16_t>(text);
}

std::uint64_t read_txt_count(std::string_view text)
{
    return read_decimal<std::uint64_t>(text).value_or(0);
}

bool read_txt_paused(std::string_view text)
{
    return text == "1" || text == "true";
}

model::Platform read_txt_platform(std::string_view text)
{
    if (text == "windows") return model::Platform::Windows;
    if (text == "macos") return model::Platform::Macos;
    if (text == "linux") return model::Platform::Linux;
    return model::Platform::Unknown;
}

Result<LanSighting> parse_resolved_service(const platform::MdnsResolved& service,
    const Result<std::vector<platform::InterfaceAddress>>& local_interfaces, MonotonicClock::time_point now)
{
    std::optional<std::string> id = txt_text(service.txt, "id");
    std::optional<std::string> name = txt_text(service.txt, "name");
    std::optional<std::string> key = txt_text(service.txt, "pk");
    std::optional<std::string> udp = txt_text(service.txt, "udp");
    if (!id || !name || !key || !udp) return fail("a required TXT key is missing");
    std::optional<std::uint16_t> udp_port = read_txt_port(*udp);
    if (!udp_port) return fail("the TXT udp value is not a port");
    std::optional<boost::asio::ip::address> address
        = rank_service_addresses(service.addresses, local_interfaces);
    if (!address) return fail_format("no usable address in {}", address_list(service.addresses));

    LanSighting sighting;
    sighting.identity.id = std::move(*id);
    sighting.identity.name = std::move(*name);
    sighting.identity.platform = read_txt_platform(txt_text(service.txt, "platform").value_or(""));
    sighting.identity.publicKey = std::move(*key);
    sighting.address = *address;
    sighting.tcp_port = service.port;
    sighting.udp_port = *udp_port;
    sighting.group_id = trimmed_or_none(txt_text(service.txt, "group_id"));
    sighting.group_name = trimmed_or_none(txt_text(service.txt, "group_name"));
    sighting.group_member_count = read_txt_count(txt_text(service.txt, "group_count").value_or(""));
    sighting.sharing_paused = read_txt_paused(txt_text(service.txt, "paused").value_or(""));
    sighting.seen_at = now;
    return sighting;
}

} // namespace velmora::discovery
