#pragma once
// Marks of the stage trace for forwarded keys: only keys are traced, as they are what every
// point of the way carries one for one (pointer moves are merged, wheel turns keep links alive).

#include "base/stage_trace.hpp"
#include "model/input/remote_input.hpp"

namespace velmora::model {

// One number per key: the variant's index, or the raw code with the top bit for an unnamed one.
constexpr std::uint32_t stage_trace_key(Key key) noexcept
{
    return key.is_unknown() ? (std::uint32_t { 1 } << 31) | key.code()
                            : static_cast<std::uint32_t>(key.variant_index());
}

// Marks `point` for `input` at `at` when it is a key and the trace is on.
inline void trace_key_at(stage_trace::Point point, const RemoteInput& input, stage_trace::Instant at)
{
    auto* recorder = stage_trace::recorder();
    if (recorder == nullptr) return;
    if (const auto* key = std::get_if<KeyInput>(&input))
        recorder->note_at(point, stage_trace_key(key->key), key->down, at);
}

// The same now; the clock is read only when there is something to mark.
inline void trace_key(stage_trace::Point point, const RemoteInput& input)
{
    auto* recorder = stage_trace::recorder();
    if (recorder == nullptr) return;
    if (const auto* key = std::get_if<KeyInput>(&input))
        recorder->note(point, stage_trace_key(key->key), key->down);
}

} // namespace velmora::model
