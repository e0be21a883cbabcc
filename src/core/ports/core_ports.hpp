#pragma once
// The ports the core holds, one per neighbouring subsystem.

#include "core/ports/clipboard_port.hpp"
#include "core/ports/input_port.hpp"
#include "core/ports/network_port.hpp"
#include "core/ports/relay_port.hpp"
#include "core/ports/shell_port.hpp"
#include "core/ports/video_port.hpp"

#include <memory>

namespace velmora::core {

// Every port must be set; inert_ports.hpp has stand-ins for subsystems not wired.
struct CorePorts {
    std::shared_ptr<NetworkPort> network;
    std::shared_ptr<ShellPort> shell;
    std::shared_ptr<InputPort> input;
    std::shared_ptr<ClipboardPort> clipboard;
    std::shared_ptr<VideoPort> video;
    std::shared_ptr<RelayPort> relay;
};

} // namespace velmora::core
