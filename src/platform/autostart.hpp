#pragma once
// Launch at login: an entry that starts the program with fixed arguments when the user logs in.

#include "base/error.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velmora::platform {

class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
    virtual bool is_enabled() const = 0;
};

struct AutostartEntry {
    // "velmora": the entry's file name without extension.
    std::string name;
    std::string display_name;
    std::string description;
    std::string program_path;
    std::vector<std::string> arguments;
};

// This system's launch at login: an XDG autostart entry in the user's config home on Linux, the
// user's Run key on Windows.
std::unique_ptr<Autostart> make_system_autostart(AutostartEntry entry);

// An XDG autostart entry in `config_home`/autostart.
std::unique_ptr<Autostart> make_xdg_autostart(std::string config_home, AutostartEntry entry);

// The Exec value of a desktop entry for `program` and `arguments`, quoted by the Desktop Entry
// rules.
std::string desktop_entry_exec(const std::string& program, const std::vector<std::string>& arguments);

} // namespace velmora::platform
