#pragma once
// Keys and buttons held down while input moves between computers: which ones travel, how a key
// is translated for the receiving platform, the screenshot shortcut, and the releases and
// presses that carry held input from one target to the next.

#include "core/core_tables.hpp"
#include "model/input/remote_input.hpp"
#include "model/platform.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velmora::input {

using core::HeldInput;

// A computer's platform as routing knows it; none for a computer that is not a member (or
// with no group at all).
using PeerPlatform = std::optional<model::Platform>;

bool is_modifier(model::Key key);
// Buttons always; keys except the lock and one-shot keys and the private media codes, which
// are released where they went down but never pressed again elsewhere.
bool is_transferable(const HeldInput& input);

// Appends unless an equal entry is held already.
void remember_held_input(std::vector<HeldInput>& held, const HeldInput& input);
// Remove every equal entry.
void forget_held_input(std::vector<HeldInput>& held, const HeldInput& input);
void forget_suppressed_key(std::vector<model::Key>& keys, model::Key key);

// The key as the receiving platform means it: a Windows media key becomes its private code,
// Control trades places with Meta when exactly one side is a Mac, and the keypad's Enter is
// Return to a Windows computer. Nothing but the media code changes toward a computer that is
// not a member.
model::Key map_key_between_platforms(model::Platform from, PeerPlatform to, model::Key key);

// The screenshot shortcut of a Windows keyboard (PrintScreen, or S with a Shift and a Meta
// key held) toward a Mac or Linux computer: the held modifiers in press order, then the key.
// None for every other pair of platforms.
std::optional<std::vector<model::Key>> match_screenshot_shortcut(
    model::Platform local, PeerPlatform target, model::Key pressed, const std::vector<HeldInput>& held);

// Raw codes mean nothing on another platform: a key that is Unknown with a code other than a
// private media code is not sent to a member of a different platform.
bool drops_raw_key(model::Platform local, PeerPlatform target, model::Key mapped);

// Releases of every entry, newest first.
std::vector<model::RemoteInput> releases_for_held(const std::vector<HeldInput>& held);

struct AddressedInput {
    std::string target_device_id;
    model::RemoteInput input;
    friend bool operator==(const AddressedInput&, const AddressedInput&) = default;
};

struct CarryEnds {
    std::string local_device_id;
    model::Platform local_platform = model::this_platform();
    std::string old_target;
    PeerPlatform old_platform;
    std::string new_target;
    PeerPlatform new_platform;
};

// What carrying held input from the old target to the new one sends: releases of everything
// held to the old target in reverse press order, then presses of the transferable entries to
// the new one in press order. Keys bound for this computer are left as they are; others are
// translated for their receiver, and dropped where a raw code would mean nothing. Nothing when
// the targets are the same.
std::vector<AddressedInput> carry_held_input_actions(
    const std::vector<HeldInput>& held, const CarryEnds& ends);

// A key event while input is on another computer, given the routing state's held and
// suppressed keys. What goes to the target, in order; `screenshot` tells that the shortcut was
// translated (the caller logs it).
struct ForwardedKey {
    std::vector<model::RemoteInput> send;
    bool screenshot = false;
};
ForwardedKey forward_key_while_remote(model::Platform local, PeerPlatform target, model::Key key, bool down,
    const std::vector<HeldInput>& held, std::vector<model::Key>& suppressed_keys);

} // namespace velmora::input
