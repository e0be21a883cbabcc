#pragma once
// One connection to the X server, used by one thread.
//
// The hook layer keeps its own connections the same way; the two libraries share no code, so
// each registers its own per-display hooks.
//
// Xlib's default handlers end the process on any protocol error and on a lost server; this
// connection records both instead. Protocol errors are caught per connection (an extension
// error hook on this Display), so other code that installs a global handler does not change
// what happens here. A lost server marks the connection dead; every later call on it returns
// at once and the owner opens a new one when it wants to go on.

#include <X11/Xlib.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::x11 {

struct XErrorRecord {
    int error_code = 0;
    int request_code = 0;
    int minor_code = 0;
    unsigned long serial = 0;
};

class XConnection {
public:
    // Opens `display_name` (empty: $DISPLAY). None when no server answers.
    static std::optional<XConnection> open(std::string_view display_name);

    XConnection(XConnection&&) noexcept = default;
    XConnection& operator=(XConnection&&) noexcept = default;
    ~XConnection();

    Display* display() const { return m_state->display; }
    ::Window root() const { return DefaultRootWindow(m_state->display); }
    int file_descriptor() const { return ConnectionNumber(m_state->display); }
    // The server went away; nothing more can be done on this connection.
    bool lost() const { return m_state->lost.load(std::memory_order_acquire); }

    // Errors recorded since the last call, oldest first.
    std::vector<XErrorRecord> take_errors();
    // Waits for the server to answer everything sent so far, then takes the errors.
    std::vector<XErrorRecord> sync_and_take_errors();
    // "BadMatch (invalid parameter attributes) on request 138.1".
    std::string describe(const XErrorRecord& error) const;

    struct State {
        Display* display = nullptr;
        std::atomic<bool> lost { false };
        std::mutex mutex;
        std::vector<XErrorRecord> errors;
    };

private:
    explicit XConnection(std::unique_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    std::unique_ptr<State> m_state;
};

} // namespace velmora::platform::x11
