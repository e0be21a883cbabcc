#include "model/state/data_directory.hpp"

namespace velmora::model {
namespace {

constexpr std::string_view data_dir_variable = "VELMORA_DATA_DIR";
constexpr std::string_view state_file_name = "state.json";

std::optional<std::filesystem::path> absolute_from(const Environment& environment, std::string_view name)
{
    auto value = environment.get(name);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> xdg_folder(
    const Environment& environment, std::string_view variable, const std::filesystem::path& below_home)
{
    if (auto folder = absolute_from(environment, variable)) return folder;
    if (auto home = absolute_from(environment, "HOME")) return *home / below_home;
    return std::nullopt;
}

} // namespace

UserDataFolders xdg_user_data_folders(const Environment& environment)
{
    return UserDataFolders {
        .roaming = xdg_folder(environment, "XDG_CONFIG_HOME", ".config"),
        .local = xdg_folder(environment, "XDG_DATA_HOME", std::filesystem::path(".local") / "share"),
    };
}

Result<std::filesystem::path> state_directory(const Environment& environment, const UserDataFolders& folders)
{
    if (auto setting = environment.get(data_dir_variable)) {
        // Taken unchanged; an empty value names the current directory.
        if (setting->empty()) return std::filesystem::path(".");
        return std::filesystem::path(*setting);
    }
    if (!folders.roaming || !folders.local)
        return fail("could not determine the Velmora configuration directory");
    return *folders.roaming / "Velmora" / "Velmora" / "config";
}

Result<std::filesystem::path> persisted_state_path(
    const Environment& environment, const UserDataFolders& folders, FileOperations& files)
{
    auto directory = state_directory(environment, folders);
    if (!directory) return fail(std::move(directory.error()));
    if (auto created = files.create_directories(*directory); !created)
        return fail(std::move(created.error()));
    return *directory / state_file_name;
}

} // namespace velmora::model
