#pragma once
// The core start: from the data directory to a running AppCore with its sockets bound.

#include "base/async/checked_io.hpp"
#include "base/async/task.hpp"
#include "base/environment.hpp"
#include "core/app_core.hpp"
#include "model/device_name.hpp"
#include "model/local_displays.hpp"
#include "model/state/data_directory.hpp"
#include "model/state/data_protector.hpp"
#include "model/state/directory_lock.hpp"
#include "model/state/file_operations.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace velmora::core {

inline constexpr std::string_view already_running_text
    = "Velmora is already running with this data directory";
inline constexpr std::string_view invalid_private_key_text = "saved Velmora private key is invalid";

// The platform facilities the start needs; they must outlive the core.
struct StartServices {
    const Environment& environment;
    model::UserDataFolders folders;
    model::FileOperations& files;
    model::DataProtector& protector;
    const model::HostNameSource& host_name;
    model::FileLocker& locker;
    const model::LocalDisplays& displays;
    // Null: state.json through `files` and `protector`.
    std::shared_ptr<SavedStateStore> store = nullptr;
};

struct StartedCore {
    std::shared_ptr<AppCore> core;
    // Bound and listening; the network start runs the accept loop on it.
    async::TcpAcceptor listener;
    // No saved state was there: this start made it.
    bool first_start = false;
};

// In order: the state path; the data directory's lock (a second process on the same directory
// fails here and touches nothing); load or create state.json; the displays; the repair, saved
// when it changed something; the private key; the TCP listener and the UDP socket; the rest.
// A failure ends the start with its error and undoes nothing done before it.
async::Task<Result<StartedCore>> start_core(StartServices start, CoreServices services);

} // namespace velmora::core
