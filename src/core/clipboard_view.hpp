#pragma once
// What clipboard sharing reads of the core and tells it. Built over the core's weak handle
// before the core exists, so it never prolongs the core's life: each call finds the core or
// does nothing, and a read then answers as for an exiting core, where sharing is paused and
// there is no group.

#include "base/async/program_thread.hpp"
#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/core_handle.hpp"
#include "model/input/screen_edge.hpp"
#include "model/payload/events.hpp"
#include "model/settings.hpp"
#include "protocol/wire/wire_message.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

class ClipboardView {
public:
    virtual ~ClipboardView() = default;

    // The core's life, for a handle that must end with it (the watcher's); null without a core.
    virtual std::shared_ptr<const void> lifetime() const = 0;
    // The settings with sharing forced paused while the system permissions are incomplete.
    virtual model::AppSettings effective_settings() const = 0;
    virtual bool has_group() const = 0;
    virtual std::string own_device_id() const = 0;
    // The name of the group member with that id, read under the state lock.
    virtual std::optional<std::string> group_member_name(std::string_view device_id) const = 0;
    virtual model::ScreenEdge edge_toward_device(std::string_view device_id) const = 0;
    // The members a new local clipboard goes to.
    virtual std::vector<std::string> other_member_ids() const = 0;

    // One send through the core's network port.
    virtual async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message)
        = 0;
    // Logs the notice, shows it as the last error and emits a snapshot.
    virtual void set_last_error(std::string text) = 0;
    virtual void request_clipboard_pulse(model::ClipboardPulseEvent event) = 0;
    virtual void emit_snapshot() = 0;
    // Runs `task` as the core's own (its shutdown cancels it); false without a core.
    virtual bool spawn(async::Task<void> task, std::string_view name) = 0;
    // Starts the thread "velmora-<role>" as one of the core's, which the core joins before its
    // exit signal (handed to `body`) goes away.
    virtual Result<void> start_thread(std::string_view role, std::function<void(const async::StopFlag&)> body)
        = 0;
};

// Over the core that `core` holds (or will hold).
std::shared_ptr<ClipboardView> make_clipboard_view(std::shared_ptr<const CoreHandle> core);

} // namespace velmora::core
