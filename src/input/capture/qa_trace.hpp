#pragma once
// The screenshot-shortcut trace for QA runs: one line per shortcut event in the file that
// VELMORA_QA_SCREENSHOT_TRACE names.

#include "base/environment.hpp"

#include <string_view>

namespace velmora::input {

inline constexpr std::string_view qa_screenshot_trace_variable = "VELMORA_QA_SCREENSHOT_TRACE";

// Appends "<unix ms> <text>\n" when the variable is set; every failure is ignored.
void append_qa_screenshot_trace(std::string_view text);
void append_qa_screenshot_trace(const Environment& environment, std::string_view text);

} // namespace velmora::input
