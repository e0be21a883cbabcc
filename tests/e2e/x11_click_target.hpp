#pragma once
// Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A plain managed X window of one colour that counts the button presses it receives.
class ClickTarget {
public:
    ClickTarget(int x, int y, int width, int height, unsigned long colour);
    ~ClickTarget();
    ClickTarget(const ClickTarget&) = delete;
    ClickTarget& operator=(const ClickTarget&) = delete;

    bool ready() const;
    std::string id() const;
    // Button presses received so far.
    int presses();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// With the server grabbed, so the program cannot unmap it in between: if `window_id` is viewable,
// moves the pointer to (x, y) and clicks button 1 there through XTest. False when it was not
// viewable (nothing is clicked).
bool click_while_viewable(const std::string& window_id, int x, int y);

// Whether the window is mapped and viewable now.
bool window_viewable(const std::string& window_id);

// The colour (0xRRGGBB) the root window shows at (x, y): what a compositor painted there. Without
// one, windows of another depth (ARGB) are left out.
unsigned long screen_colour_at(int x, int y);

// With the server grabbed, so the program cannot unmap it in between: if `window_id` is viewable,
// the colours (0xRRGGBB) the root window shows at `points`; empty when it was not viewable.
std::vector<unsigned long> screen_colours_while_viewable(
    const std::string& window_id, const std::vector<std::pair<int, int>>& points);
