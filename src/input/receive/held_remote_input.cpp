#include "input/receive/held_remote_input.hpp"

#include "input/keys/held_input.hpp"

namespace velmora::input {

namespace {

std::optional<std::pair<core::HeldInput, bool>> held_item(const model::RemoteInput& input)
{
    if (const auto* key = std::get_if<model::KeyInput>(&input))
        return std::pair { core::HeldInput { key->key }, key->down };
    if (const auto* button = std::get_if<model::ButtonInput>(&input))
        return std::pair { core::HeldInput { button->button }, button->down };
    return std::nullopt;
}

} // namespace

std::vector<model::RemoteInput> record_held_remote_input(HeldRemoteInputMap& table,
    std::string_view sender_id, std::string_view link_id, const model::RemoteInput& input)
{
    std::vector<model::RemoteInput> releases;
    auto found = table.find(sender_id);
    if (found != table.end() && found->second.link_id != link_id) {
        releases = releases_for_held(found->second.held);
        found->second.link_id = std::string(link_id);
        found->second.held.clear();
    }
    const auto item = held_item(input);
    if (!item) {
        if (found != table.end() && found->second.held.empty()) table.erase(found);
        return releases;
    }
    if (found == table.end()) {
        if (!item->second) return releases; // a release of nothing held leaves no entry
        found = table.emplace(std::string(sender_id), SenderHeldInput { std::string(link_id), {} }).first;
    }
    if (item->second)
        remember_held_input(found->second.held, item->first);
    else
        forget_held_input(found->second.held, item->first);
    if (found->second.held.empty()) table.erase(found);
    return releases;
}

std::vector<SilentSenderInput> take_silent_sender_input(HeldRemoteInputMap& table,
    const SenderHearing& hearing, SenderHearing::Instant now, std::chrono::milliseconds silence)
{
    std::vector<SilentSenderInput> taken;
    for (auto entry = table.begin(); entry != table.end();) {
        const auto heard = hearing.last_heard(entry->first, entry->second.link_id);
        if (!heard || now - *heard < silence) {
            ++entry;
            continue;
        }
        taken.push_back({ entry->first, releases_for_held(entry->second.held) });
        entry = table.erase(entry);
    }
    return taken;
}

std::vector<model::RemoteInput> take_sender_link_input(
    HeldRemoteInputMap& table, std::string_view sender_id, std::string_view link_id)
{
    auto found = table.find(sender_id);
    if (found == table.end() || found->second.link_id != link_id) return {};
    auto releases = releases_for_held(found->second.held);
    table.erase(found);
    return releases;
}

std::vector<model::RemoteInput> take_all_held_remote_input(HeldRemoteInputMap& table)
{
    std::vector<model::RemoteInput> releases;
    for (const auto& [sender, entry] : table) {
        auto mine = releases_for_held(entry.held);
        releases.insert(releases.end(), mine.begin(), mine.end());
    }
    table.clear();
    return releases;
}

} // namespace velmora::input
