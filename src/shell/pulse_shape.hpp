#pragma once
// Where the pulse page draws, as rectangles of the overlay window. Without a compositor a
// transparent window paints its clear pixels black, so the overlay is cut to these rectangles
// and the rest of the monitor stays as it is. The sizes follow the page's drawing of each pulse
// (its bars, the corner disc and the clipboard notice), grown to the largest step of their
// animation.

#include "model/input/screen_edge.hpp"
#include "platform/shell_host.hpp"

#include <vector>

namespace velmora::shell {

enum class PulseKind { Clipboard, Connection };

// Logical pixels.
struct PulseShapeSizes {
    // A clipboard pulse's bar against a side, with its nearer glow.
    int clipboard_band = 24;
    // The visible part of a clipboard pulse's disc at a corner.
    int clipboard_corner_radius = 136;
    // The notice centred near the bottom: its box, and its bottom's distance from the edge.
    int notice_width = 440;
    int notice_height = 64;
    int notice_bottom_gap = 16;
    // A connection pulse's bar on each side it names, with its glow.
    int connection_band = 12;
    // Rows of the corner disc's outline.
    int disc_row = 4;
};

// `area`: the window's size in physical pixels; `scale`: physical pixels per logical one.
std::vector<platform::PhysicalRect> pulse_shape(PulseKind kind, model::ScreenEdge edge,
    platform::PhysicalSize area, int scale, const PulseShapeSizes& sizes = {});

} // namespace velmora::shell
