#include "discovery/mdns_names.hpp"

#include "base/utf8.hpp"
#include "platform/mdns_daemon.hpp"

namespace velmora::discovery {

namespace {

constexpr std::size_t instance_id_length = 8;
constexpr std::size_t host_id_length = 6;

bool is_ascii_alphanumeric(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

std::string_view trim_dashes(std::string_view label)
{
    while (!label.empty() && label.front() == '-')
        label.remove_prefix(1);
    while (!label.empty() && label.back() == '-')
        label.remove_suffix(1);
    return label;
}

} // namespace

void sanitize_host_label(std::string_view name, std::string& out)
{
    std::size_t offset = 0;
    while (offset < name.size()) {
        std::optional<char32_t> scalar = decode_utf8_at(name, offset);
        if (!scalar) {
            ++offset;
            out.push_back('-');
            continue;
        }
        out.push_back(is_ascii_alphanumeric(*scalar) ? static_cast<char>(*scalar) : '-');
    }
}

std::string lan_instance_name(const model::DeviceIdentity& identity)
{
    std::string suffix = " (" + identity.id.substr(0, instance_id_length) + ")";
    std::size_t room = platform::dns_label_max_bytes - std::min(suffix.size(), platform::dns_label_max_bytes);
    return std::string(utf8_prefix_within(identity.name, room)) + suffix;
}

std::string lan_host_label(std::string_view device_name)
{
    std::string sanitized;
    sanitize_host_label(device_name, sanitized);
    return std::string(trim_dashes(sanitized));
}

std::string lan_host_name(const model::DeviceIdentity& identity)
{
    std::string suffix = "-";
    suffix += std::string_view(identity.id).substr(0, host_id_length);
    std::string label = lan_host_label(identity.name);
    std::size_t room = platform::dns_label_max_bytes - std::min(suffix.size(), platform::dns_label_max_bytes);
    // The sanitised label is ASCII, so any cut is a character boundary; a cut may leave a "-"
    // at the end, which the label never has.
    if (label.size() > room) label = std::string(trim_dashes(std::string_view(label).substr(0, room)));
    return label + suffix + ".local.";
}

std::string lan_full_name(const model::DeviceIdentity& identity)
{
    return lan_instance_name(identity) + "." + std::string(lan_service_type);
}

} // namespace velmora::discovery
