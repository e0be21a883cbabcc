#pragma once
// The keys of the typing block by place: which key of the US keyboard sits where a layout puts
// a key. A key whose symbols have no name travels as the US key at its place, as Windows'
// virtual keys name those keys, so that two computers with the same layout press the same key.

#include "evtap/hook_event.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace velmora::evtap::x11 {

// The US key at the place an XKB key name stands for ("AC11" is Quote); none outside the block.
std::optional<KeyName> us_key_at(std::string_view xkb_key_name) noexcept;

// The names of the block, punctuation first, then digits and letters, each in keyboard order:
// where a key's own place is named by another key's symbol, it takes the first free one.
std::span<const KeyName> block_keys_by_preference() noexcept;

} // namespace velmora::evtap::x11
