#pragma once
// The operating-system side of one process, as one bundle: files, secrets, displays, clipboard,
// screen, mDNS and input sharing. A process is wired from whichever backend can run here: each
// backend's create() may decline (no X server, say), and the next one in the list is tried.

#include "base/error.hpp"
#include "discovery/discovery.hpp"
#include "input/input_service.hpp"
#include "model/device_name.hpp"
#include "model/local_displays.hpp"
#include "model/state/data_protector.hpp"
#include "model/state/directory_lock.hpp"
#include "model/state/file_operations.hpp"
#include "platform/clipboard.hpp"
#include "platform/display_list.hpp"
#include "platform/screen_capture.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "platform/sim/sim_displays.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

// Where the two secrets of the state file are kept.
enum class SecretStore {
    // This user's key store (the Secret Service on Linux), plain where there is none.
    UserKeyStore,
    // Plain, for a headless program whose data directory is a test's.
    Plain,
};

// What the program asks of every backend.
struct BackendOptions {
    SecretStore secrets = SecretStore::UserKeyStore;
    // The displays of the simulated backend, side by side.
    std::vector<platform::sim::DisplaySize> simulated_displays { { 1920, 1080 } };
};

struct Backends {
    std::string name;
    std::unique_ptr<model::FileOperations> files;
    std::unique_ptr<model::DataProtector> protector;
    std::unique_ptr<model::FileLocker> locker;
    std::unique_ptr<model::HostNameSource> host_name;
    // This computer's displays as the core lists them; `monitors` is what real ones read.
    std::unique_ptr<platform::DisplayList> monitors;
    std::unique_ptr<model::LocalDisplays> displays;
    // Never null: a clipboard that cannot be reached answers every call with `clipboard_error`.
    std::shared_ptr<platform::Clipboard> clipboard;
    std::optional<Error> clipboard_error;
    // The simulated clipboard itself, for a program that plays the other applications; null
    // for a real one.
    std::shared_ptr<platform::SimClipboard> simulated_clipboard;
    // Null when this screen cannot be captured, with the reason.
    std::shared_ptr<platform::ScreenCapture> screen;
    std::optional<Error> screen_error;
    discovery::MdnsDaemonFactory make_daemon;
    // The parts of input sharing on this desktop. Empty: the backend has none; the function
    // may also decline at run time (the server lacks an extension), with a warning.
    std::function<std::optional<input::InputServiceParts>()> input_parts;
    // A display list of its own for the capture's display watcher; null when there is none.
    std::function<std::unique_ptr<platform::DisplayList>()> make_display_list;
};

// One backend: its name and its create(), which returns the reason when it cannot run here.
struct BackendFactory {
    std::string_view name;
    std::function<Result<Backends>(const BackendOptions&)> create;
};

// The first backend of `factories` whose create() succeeds. Each one that declines is logged;
// when all decline, the error names each reason.
Result<Backends> choose_backends(std::span<const BackendFactory> factories, const BackendOptions& options);

} // namespace velmora::app
