#pragma once
// Stand-ins for subsystems a program does not wire (yet): sends fail with "not available
// yet", the rest does nothing. Used by the headless node.

#include "core/ports/core_ports.hpp"

namespace velmora::core {

inline constexpr std::string_view not_available_text = "not available yet";

std::shared_ptr<NetworkPort> make_inert_network_port();
std::shared_ptr<InputPort> make_inert_input_port();
std::shared_ptr<ClipboardPort> make_inert_clipboard_port();
std::shared_ptr<VideoPort> make_inert_video_port();
std::shared_ptr<RelayPort> make_inert_relay_port();

// Inert ports with the given shell.
CorePorts inert_ports(std::shared_ptr<ShellPort> shell);

} // namespace velmora::core
