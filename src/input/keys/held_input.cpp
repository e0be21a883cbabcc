#include "input/keys/held_input.hpp"

#include "evtap/virtual_keys.hpp"

#include <algorithm>
#include <ranges>

namespace velmora::input {
namespace {

using model::Key;
using model::KeyName;
using model::Platform;

bool is_private_media(Key key)
{
    return key.is_unknown() && evtap::is_private_key_code(key.code());
}

bool is_mac_and_other(Platform from, Platform to)
{
    const auto other
        = [](Platform platform) { return platform == Platform::Windows || platform == Platform::Linux; };
    return (from == Platform::Macos && other(to)) || (to == Platform::Macos && other(from));
}

Key swap_control_and_meta(Key key)
{
    switch (key.name()) {
    case KeyName::ControlLeft:
        return KeyName::MetaLeft;
    case KeyName::MetaLeft:
        return KeyName::ControlLeft;
    case KeyName::ControlRight:
        return KeyName::MetaRight;
    case KeyName::MetaRight:
        return KeyName::ControlRight;
    default:
        return key;
    }
}

bool holds(const std::vector<HeldInput>& held, Key key)
{
    return std::ranges::find(held, HeldInput { key }) != held.end();
}

model::RemoteInput press_or_release(const HeldInput& input, bool down)
{
    if (const auto* key = std::get_if<Key>(&input)) return model::KeyInput { *key, down };
    return model::ButtonInput { std::get<model::Button>(input), down };
}

} // namespace

bool is_modifier(Key key)
{
    switch (key.name()) {
    case KeyName::Alt:
    case KeyName::AltGr:
    case KeyName::ControlLeft:
    case KeyName::ControlRight:
    case KeyName::MetaLeft:
    case KeyName::MetaRight:
    case KeyName::ShiftLeft:
    case KeyName::ShiftRight:
        return true;
    default:
        return false;
    }
}

bool is_transferable(const HeldInput& input)
{
    const auto* key = std::get_if<Key>(&input);
    if (!key) return true;
    switch (key->name()) {
    case KeyName::CapsLock:
    case KeyName::PrintScreen:
    case KeyName::ScrollLock:
    case KeyName::Pause:
    case KeyName::NumLock:
        return false;
    default:
        return !is_private_media(*key);
    }
}

void remember_held_input(std::vector<HeldInput>& held, const HeldInput& input)
{
    if (std::ranges::find(held, input) == held.end()) held.push_back(input);
}

void forget_held_input(std::vector<HeldInput>& held, const HeldInput& input)
{
    std::erase(held, input);
}

void forget_suppressed_key(std::vector<Key>& keys, Key key)
{
    std::erase(keys, key);
}

Key map_key_between_platforms(Platform from, PeerPlatform to, Key key)
{
    if (from == Platform::Windows && key.is_unknown() && !evtap::is_private_key_code(key.code())
        && key.code() >= 0xAD && key.code() <= 0xB3) {
        key = evtap::virtual_code_to_key(static_cast<std::uint16_t>(key.code()));
    }
    if (!to) return key;
    if (is_mac_and_other(from, *to)) key = swap_control_and_meta(key);
    // Windows has no virtual key of its own for the keypad's Enter.
    if (*to == Platform::Windows && key == Key(KeyName::KpReturn)) key = KeyName::Return;
    return key;
}

std::optional<std::vector<Key>> match_screenshot_shortcut(
    Platform local, PeerPlatform target, Key pressed, const std::vector<HeldInput>& held)
{
    if (local != Platform::Windows || !target || (*target != Platform::Macos && *target != Platform::Linux))
        return std::nullopt;
    const bool shift = holds(held, KeyName::ShiftLeft) || holds(held, KeyName::ShiftRight);
    const bool meta = holds(held, KeyName::MetaLeft) || holds(held, KeyName::MetaRight);
    const bool matches
        = pressed == Key(KeyName::PrintScreen) || (pressed == Key(KeyName::KeyS) && shift && meta);
    if (!matches) return std::nullopt;
    std::vector<Key> combination;
    for (const HeldInput& input : held) {
        if (const auto* key = std::get_if<Key>(&input); key && is_modifier(*key)) combination.push_back(*key);
    }
    if (std::ranges::find(combination, pressed) == combination.end()) combination.push_back(pressed);
    return combination;
}

bool drops_raw_key(Platform local, PeerPlatform target, Key mapped)
{
    return mapped.is_unknown() && !evtap::is_private_key_code(mapped.code()) && target && *target != local;
}

std::vector<model::RemoteInput> releases_for_held(const std::vector<HeldInput>& held)
{
    std::vector<model::RemoteInput> releases;
    for (const HeldInput& input : held | std::views::reverse)
        releases.push_back(press_or_release(input, false));
    return releases;
}

std::vector<AddressedInput> carry_held_input_actions(
    const std::vector<HeldInput>& held, const CarryEnds& ends)
{
    std::vector<AddressedInput> actions;
    if (ends.old_target == ends.new_target) return actions;
    const auto add = [&](const HeldInput& input, bool down, const std::string& to, PeerPlatform platform) {
        model::RemoteInput remote = press_or_release(input, down);
        if (auto* key = std::get_if<model::KeyInput>(&remote); key && to != ends.local_device_id) {
            key->key = map_key_between_platforms(ends.local_platform, platform, key->key);
            if (drops_raw_key(ends.local_platform, platform, key->key)) return;
        }
        actions.push_back({ to, std::move(remote) });
    };
    for (const HeldInput& input : held | std::views::reverse)
        add(input, false, ends.old_target, ends.old_platform);
    for (const HeldInput& input : held) {
        if (is_transferable(input)) add(input, true, ends.new_target, ends.new_platform);
    }
    return actions;
}

ForwardedKey forward_key_while_remote(Platform local, PeerPlatform target, Key key, bool down,
    const std::vector<HeldInput>& held, std::vector<Key>& suppressed_keys)
{
    ForwardedKey forwarded;
    if (std::ranges::find(suppressed_keys, key) != suppressed_keys.end()) {
        // Repeats of a translated shortcut's keys are dropped; the release only lifts the mark.
        if (!down) forget_suppressed_key(suppressed_keys, key);
        return forwarded;
    }
    if (down) {
        if (auto combination = match_screenshot_shortcut(local, target, key, held)) {
            // The target holds these modifiers down; they must come up before its own shortcut runs.
            for (Key part : *combination) {
                if (is_modifier(part))
                    forwarded.send.push_back(
                        model::KeyInput { map_key_between_platforms(local, target, part), false });
            }
            for (Key part : *combination) {
                if (std::ranges::find(suppressed_keys, part) == suppressed_keys.end())
                    suppressed_keys.push_back(part);
            }
            forwarded.send.push_back(model::ScreenshotSelection {});
            forwarded.screenshot = true;
            return forwarded;
        }
    }
    const Key mapped = map_key_between_platforms(local, target, key);
    if (!drops_raw_key(local, target, mapped)) forwarded.send.push_back(model::KeyInput { mapped, down });
    return forwarded;
}

} // namespace velmora::input
