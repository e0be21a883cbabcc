#pragma once
// Test support: an X client of its own on a node's display, as the person at that computer
// would be. It fakes "physical" input with XTest, reads the pointer and the keyboard state,
// and keeps a window that collects what is typed and clicked into it. Kept apart from the
// tests: Xlib's macros clash with GoogleTest's names.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::e2e {

struct XPoint2 {
    int x = 0;
    int y = 0;
};

// One key seen on the display: its keycode, whether pressed, and when it was read.
struct SeenKey {
    unsigned keycode = 0;
    bool down = false;
    std::chrono::steady_clock::time_point at;
};

class XDesk {
public:
    // The error says why the display cannot be used (no server, no XTest, no XInput2).
    static std::expected<XDesk, std::string> open(const std::string& display_name);
    XDesk(XDesk&&) noexcept;
    XDesk& operator=(XDesk&&) noexcept;
    ~XDesk();

    XPoint2 screen_size() const;
    // Whether a window manager has announced itself on the root window.
    bool window_manager_running();

    // XTest input, flushed at once.
    void move_to(XPoint2 point);
    void move_by(int dx, int dy);
    // Several moves written at once with no pause between them, as a flick makes them.
    void move_through(const std::vector<XPoint2>& points);
    void move_by_burst(const std::vector<XPoint2>& steps);
    void button(unsigned button, bool down);
    // The keycode of a keysym name ("a", "Shift_L"); 0 when the keymap lacks it.
    unsigned keycode(std::string_view keysym_name);
    void key(unsigned keycode, bool down);
    // Each character pressed and released, with Shift around those that need it; false when
    // a character has no key.
    bool type_text(std::string_view text);

    XPoint2 pointer();
    // The colour the screen shows at `point` (0xRRGGBB), whatever window draws it; nullopt
    // when it could not be read.
    std::optional<std::uint32_t> screen_colour(XPoint2 point);
    // The pointer buttons the server holds down, as a mask (bit 0 button 1).
    unsigned buttons();
    // Keycodes the server holds down.
    std::vector<unsigned> held_keys();

    // A window over the whole screen with the keyboard focus; false when it did not map in time.
    bool open_window(std::chrono::milliseconds limit);
    // Reads the window's events for up to `limit` or until the typed text holds `until` and at
    // least `until_clicks` presses came (neither asked: the whole limit); typed text and clicks
    // so far.
    void read_window(
        std::chrono::milliseconds limit, std::string_view until = {}, std::size_t until_clicks = 0);
    const std::string& typed() const;
    std::size_t clicks() const;
    // The button of each press in the window, in order (4 to 7: the wheel).
    const std::vector<unsigned>& pressed_buttons() const;

    // Raw key events of the whole display, whoever has the focus or a grab.
    bool watch_raw_keys();
    std::optional<SeenKey> next_raw_key(std::chrono::milliseconds limit);

private:
    struct State;
    explicit XDesk(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace velmora::e2e
