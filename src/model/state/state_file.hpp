#pragma once
// state.json: load once at start-up (creating a fresh state when there is none), save after
// every change that must survive a restart.
//
// In the file the two secrets are protected by the per-user data protection and written as
// base64url; a value that decodes to exactly 32 bytes is the plain form of older files and is
// still read (and rewritten protected at once when a protection is available).

#include "base/environment.hpp"
#include "base/error.hpp"
#include "base/random.hpp"
#include "model/device_name.hpp"
#include "model/state/data_protector.hpp"
#include "model/state/file_operations.hpp"
#include "model/state/persisted_state.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::model {

// What loading and saving need from outside the model.
struct StateFileServices {
    FileOperations& files;
    DataProtector& protector;
    const Environment& environment; // VELMORA_DEVICE_NAME, for the default device name
    const HostNameSource& host_name;
    RandomSource& random; // the key pair of a fresh state
};

// A state file is a few kilobytes; a larger one is refused unread, like anything that is not a
// regular file.
inline constexpr std::size_t state_file_size_limit = 16 * 1024 * 1024;

// Loads `path`, correcting it (and saving at once when a correction changed something), or
// creates, saves and returns a fresh state when the file does not exist. Any other failure to
// read is an error, so an unreadable file is never replaced by a new identity.
Result<PersistedState> load_persisted_state(
    const std::filesystem::path& path, const StateFileServices& services);

// Writes the whole state atomically. A failure leaves the file as it was.
Result<void> save_persisted_state(
    const std::filesystem::path& path, const PersistedState& state, const StateFileServices& services);

// A fresh state: a new key pair, the default name, no group, the settings of a fresh state.
Result<PersistedState> fresh_persisted_state(const StateFileServices& services);

// The file's text (pretty JSON, secrets protected). Refuses a state holding a number that is
// not finite: it would be written as null, which no reader accepts, and the next start would
// fail on the file.
Result<std::string> persisted_state_file_text(const PersistedState& state, DataProtector& protector);

struct ReadStateFile {
    PersistedState state;
    bool plain_secrets = false; // some secret was in the file in plain form
};

// Parses the file's text and brings the secrets to their plain text form. Errors are the
// reader's messages and never quote text from the file.
Result<ReadStateFile> read_persisted_state_file_text(std::string_view text, DataProtector& protector);

} // namespace velmora::model
