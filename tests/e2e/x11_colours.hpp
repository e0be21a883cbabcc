#pragma once
// Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
#include <cstddef>
#include <string>

// How many different colours an X window shows (every other pixel); a blank window shows one.
std::size_t distinct_window_colours(const std::string& window_id);
