#pragma once
// Hiding this computer's cursor while its keyboard and mouse drive another computer.
//
// One thread of its own ("velmora-cursor-hider"), started by the first change of visibility,
// owns the platform's cursor surface and applies each change; a caller waits a bounded time for
// the thread to become ready and to acknowledge. A thread that misses its acknowledgement is
// let go (it shows the cursor and ends once it notices) and the next change starts a new one.

#include "base/error.hpp"
#include "platform/cursor_visibility.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace velmora::input {

using namespace std::chrono_literals;

struct CursorHiderConfig {
    std::chrono::milliseconds ready_wait = 500ms;
    std::chrono::milliseconds ack_wait = 500ms;
    // The hider thread's pass while waiting for commands.
    std::chrono::milliseconds pass = 8ms;
};

// Opens the surface on the hider thread each time one starts; `register_once` runs before the
// first open only, so a restarted thread never meets what an earlier one registered.
struct CursorHiderBackend {
    std::function<Result<void>()> register_once;
    std::function<Result<std::unique_ptr<platform::CursorVisibility>>()> open_surface;
};

inline constexpr std::string_view cursor_transition_failed_log = "cursor visibility transition failed: ";

class CursorHider final : public platform::CursorVisibility {
public:
    explicit CursorHider(CursorHiderBackend backend, CursorHiderConfig config = {});
    // Lets a running thread go: it shows the cursor and ends.
    ~CursorHider() override;
    CursorHider(const CursorHider&) = delete;
    CursorHider& operator=(const CursorHider&) = delete;

    // Never fails to the caller: a failure is logged and the requested state rolls back, so the
    // next request for the same state is tried again.
    void set_cursor_visible(bool visible);
    // Lets the running thread go; the next change starts a new one.
    void reset_cursor_hider();

    Result<void> set_cursor_state(platform::CursorState state) override;
    platform::CursorState cursor_state() const override;
    bool thread_running() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace velmora::input
