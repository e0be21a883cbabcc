#pragma once
// The Windows folders beyond desktop_paths.hpp: the user's roaming and local application-data
// folders for the state file, and the system's own folders, where helper programs are started
// from by absolute path.

#include "model/state/data_directory.hpp"

#include <optional>
#include <string>

namespace velmora::platform::win32 {

// %APPDATA% and %LOCALAPPDATA% as the shell knows them (SHGetKnownFolderPath); either is
// unknown when the shell cannot tell.
model::UserDataFolders known_user_data_folders();
// C:\Windows\System32 (GetSystemDirectoryW); nullopt when the system cannot tell.
std::optional<std::string> system_directory();
// C:\Windows (GetSystemWindowsDirectoryW, also under a terminal server's per-user folders).
std::optional<std::string> windows_directory();

} // namespace velmora::platform::win32
