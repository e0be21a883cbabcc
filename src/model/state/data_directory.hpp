#pragma once
// Where state.json lives: the directory named by VELMORA_DATA_DIR, else Velmora/Velmora/config
// under the per-user roaming application-data folder (on an XDG desktop, the config home).

#include "base/environment.hpp"
#include "base/error.hpp"
#include "model/state/file_operations.hpp"

#include <filesystem>
#include <optional>

namespace velmora::model {

// The system's per-user folders. Either may be unknown; the data directory needs both.
struct UserDataFolders {
    std::optional<std::filesystem::path> roaming;
    std::optional<std::filesystem::path> local;
};

// The folders of an XDG desktop: the config home ($XDG_CONFIG_HOME, else $HOME/.config) in
// place of the roaming folder and the data home ($XDG_DATA_HOME, else $HOME/.local/share) in
// place of the local one. Relative or empty values are ignored, as the XDG rules ask, so the
// state never moves with the current directory.
UserDataFolders xdg_user_data_folders(const Environment& environment);

// The directory of state.json, without touching the file system.
Result<std::filesystem::path> state_directory(const Environment& environment, const UserDataFolders& folders);

// The path of state.json; creates its directory (and missing parents, 0700) when missing.
Result<std::filesystem::path> persisted_state_path(
    const Environment& environment, const UserDataFolders& folders, FileOperations& files);

} // namespace velmora::model
