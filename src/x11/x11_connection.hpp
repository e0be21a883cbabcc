#pragma once
// One connection to the X server, used by one thread; the platform backends and the hook layer
// both open theirs here.
//
// Xlib's default handlers end the process on any protocol error and on a lost server; this
// connection records both instead. Protocol errors are caught per connection (an extension
// error hook on this Display), so other code that installs a global handler does not change
// what happens here. A lost server marks the connection dead; every later call on it returns
// at once and the owner opens a new one when it wants to go on.

#include "base/log.hpp"

#include <X11/Xlib.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::x11 {

struct XErrorRecord {
    int error_code = 0;
    int request_code = 0;
    int minor_code = 0;
    unsigned long serial = 0;
};

class XConnection {
public:
    // Opens `display_name` (empty: $DISPLAY). None when no server answers. A lost server is
    // logged at `lost_log`, the opening library's target.
    static std::optional<XConnection> open(std::string_view display_name, const LogSite& lost_log);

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
        const LogSite* lost_log = nullptr;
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

// The connection type of one library: a lost server is logged under that library's target.
template <const std::string_view& target> class LibraryConnection : public XConnection {
public:
    static std::optional<LibraryConnection> open(std::string_view display_name)
    {
        static constinit LogSite lost_log { target };
        auto opened = XConnection::open(display_name, lost_log);
        if (!opened) return std::nullopt;
        return LibraryConnection(std::move(*opened));
    }

private:
    explicit LibraryConnection(XConnection connection)
        : XConnection(std::move(connection))
    {
    }
};

} // namespace velmora::x11
