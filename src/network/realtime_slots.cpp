#include "network/realtime_slots.hpp"

namespace velmora::network {

void RealtimeStreamSlot::drop_stream()
{
    if (stream) stream->link.close();
    stream.reset();
}

RealtimeSlots::RealtimeSlots(RandomSource& random)
    : m_slots(core::seeded_map<std::shared_ptr<RealtimeStreamSlot>>(random))
{
}

std::shared_ptr<RealtimeStreamSlot> RealtimeSlots::slot_for(std::string_view device_id)
{
    return m_slots.with([&](Map& slots) {
        auto found = slots.find(device_id);
        if (found != slots.end()) return found->second;
        auto slot = std::make_shared<RealtimeStreamSlot>();
        slots.emplace(std::string(device_id), slot);
        return slot;
    });
}

std::shared_ptr<RealtimeStreamSlot> RealtimeSlots::find(std::string_view device_id)
{
    return m_slots.with([&](Map& slots) -> std::shared_ptr<RealtimeStreamSlot> {
        auto found = slots.find(device_id);
        return found == slots.end() ? nullptr : found->second;
    });
}

void RealtimeSlots::close_on_path(std::string_view device_id, model::ConnectionPath path)
{
    auto slot = find(device_id);
    if (!slot) return;
    auto lock = slot->stream_lock.try_lock();
    if (!lock) return; // a send is using it and will judge the path itself
    if (slot->stream && slot->stream->path == path) slot->drop_stream();
}

void RealtimeSlots::close_lan_links()
{
    std::vector<std::string> ids = m_slots.with([](Map& slots) {
        std::vector<std::string> copied;
        copied.reserve(slots.size());
        for (const auto& [id, slot] : slots)
            copied.push_back(id);
        return copied;
    });
    for (const auto& id : ids)
        close_on_path(id, model::ConnectionPath::Lan);
}

void RealtimeSlots::clear()
{
    // The slots are released outside the guard.
    auto dropped = m_slots.with([](Map& slots) {
        Map taken(0, slots.hash_function());
        taken.swap(slots);
        return taken;
    });
}

void RealtimeSlots::forget_member(std::string_view member_id)
{
    // The slot's handle goes outside the guard: a running send keeps its own.
    std::shared_ptr<RealtimeStreamSlot> slot;
    m_slots.with([&](Map& slots) {
        if (auto found = slots.find(member_id); found != slots.end()) {
            slot = std::move(found->second);
            slots.erase(found);
        }
    });
    slot.reset();
}

} // namespace velmora::network
