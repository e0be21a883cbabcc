#include "platform/desktop_paths.hpp"

#include "base/environment.hpp"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace velmora::platform {
namespace {

std::string variable(const char* name)
{
    auto value = process_environment().get(name);
    return value ? *value : std::string();
}

} // namespace

std::string runtime_directory()
{
    // The XDG rules allow only absolute paths; anything else is ignored.
    const std::string base = variable("XDG_RUNTIME_DIR");
    if (base.starts_with('/')) return base + "/velmora";
    return "/tmp/velmora-" + std::to_string(::getuid());
}

std::string config_home()
{
    const std::string base = variable("XDG_CONFIG_HOME");
    if (base.starts_with('/')) return base;
    return variable("HOME") + "/.config";
}

std::string program_path()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("velmora") : path.string();
}

} // namespace velmora::platform
