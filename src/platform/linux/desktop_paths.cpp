#include "platform/desktop_paths.hpp"

#include "base/environment.hpp"
#include "base/log.hpp"
#include "platform/linux/private_directory.hpp"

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

model::UserDataFolders user_data_folders(const Environment& environment)
{
    return model::xdg_user_data_folders(environment);
}

Result<std::string> runtime_directory()
{
    // The XDG rules allow only absolute paths; anything else is ignored.
    const std::string base = variable("XDG_RUNTIME_DIR");
    const std::string fallback = "/tmp/velmora-" + std::to_string(::getuid());
    const std::string preferred = base.starts_with('/') ? base + "/velmora" : fallback;
    auto opened = posix::open_private_directory(preferred);
    if (opened) return preferred;
    // Anyone may make the fallback's name in /tmp first (or keep it, as another user after
    // sudo): a folder that is not ours alone is never used, so its lock, socket and files stay
    // out of that user's reach. This launch then runs without meeting earlier ones.
    VELMORA_WARN(
        log_targets::lib, "not using the runtime folder: {}; using a new private one", opened.error());
    auto fresh = posix::make_fresh_private_directory(fallback + "-");
    if (!fresh) return fail(Error::wrap("no private runtime folder", std::move(fresh.error())));
    return fresh;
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
