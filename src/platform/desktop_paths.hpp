#pragma once
// Where the desktop keeps a user's per-session files and settings, and where this program is.

#include "base/environment.hpp"
#include "base/error.hpp"
#include "model/state/data_directory.hpp"

#include <string>

namespace velmora::platform {

// The program's own directory under the user's runtime directory ($XDG_RUNTIME_DIR/velmora;
// /tmp/velmora-<uid> when the session has none), made if missing. Where that folder is not this
// user's alone, a new private one; an error when none can be made.
Result<std::string> runtime_directory();
// The user's configuration home ($XDG_CONFIG_HOME, else ~/.config).
std::string config_home();
// The per-user folders the state file lives under: the XDG folders of `environment` on Linux,
// the shell's known application-data folders on Windows.
model::UserDataFolders user_data_folders(const Environment& environment);
// The absolute path of the running program.
std::string program_path();

} // namespace velmora::platform
