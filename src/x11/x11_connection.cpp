#include "x11/x11_connection.hpp"

#include <algorithm>
#include <fmt/format.h>

// Last: it defines min and max as macros. It declares the per-display error hook.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace velmora::x11 {
namespace {

// Display -> state of the connections opened here, for the error hooks.
std::mutex registry_mutex;
std::vector<XConnection::State*> registry;

XConnection::State* state_of(Display* display)
{
    std::lock_guard lock(registry_mutex);
    const auto found = std::find_if(registry.begin(), registry.end(),
        [&](const XConnection::State* state) { return state->display == display; });
    return found == registry.end() ? nullptr : *found;
}

// Returning true tells Xlib the error was handled: the global handler is not called.
int record_error(Display* display, xError* error, XExtCodes*, int* result)
{
    if (XConnection::State* state = state_of(display)) {
        std::lock_guard lock(state->mutex);
        state->errors.push_back(
            { error->errorCode, error->majorCode, error->minorCode, error->sequenceNumber });
    }
    *result = 0;
    return True;
}

// Xlib's default handler for a lost server ends the process. This one returns, so Xlib goes on
// to the connection's exit handler below. It is process-wide, and every handler of this kind
// in the program does the same: nothing.
int keep_running_after_lost_server(Display*)
{
    return 0;
}

void record_lost_server(Display*, void* user_data)
{
    auto* state = static_cast<XConnection::State*>(user_data);
    state->lost.store(true, std::memory_order_release);
    if (state->lost_log->enabled(LogLevel::Warn))
        detail::log_formatted(LogLevel::Warn, *state->lost_log, "connection to the X server was lost");
    // Returning keeps the process alive; Xlib marks the display dead.
}

} // namespace

std::optional<XConnection> XConnection::open(std::string_view display_name, const LogSite& lost_log)
{
    static std::once_flag threads_initialised;
    std::call_once(threads_initialised, [] {
        XInitThreads();
        XSetIOErrorHandler(keep_running_after_lost_server);
    });

    const std::string name(display_name);
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return std::nullopt;

    auto state = std::make_unique<State>();
    state->display = display;
    state->lost_log = &lost_log;
    XSetIOErrorExitHandler(display, record_lost_server, state.get());
    XExtCodes* codes = XAddExtension(display);
    XESetError(display, codes->extension, record_error);
    {
        std::lock_guard lock(registry_mutex);
        registry.push_back(state.get());
    }
    return XConnection(std::move(state));
}

XConnection::~XConnection()
{
    if (!m_state) return;
    {
        std::lock_guard lock(registry_mutex);
        std::erase(registry, m_state.get());
    }
    XCloseDisplay(m_state->display);
}

std::vector<XErrorRecord> XConnection::take_errors()
{
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->errors, {});
}

std::vector<XErrorRecord> XConnection::sync_and_take_errors()
{
    if (!lost()) XSync(m_state->display, False);
    return take_errors();
}

std::string XConnection::describe(const XErrorRecord& error) const
{
    char text[256] = {};
    XGetErrorText(m_state->display, error.error_code, text, sizeof text);
    return fmt::format("{} on request {}.{}", text, error.request_code, error.minor_code);
}

} // namespace velmora::x11
