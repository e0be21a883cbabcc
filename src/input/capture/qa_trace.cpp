#include "input/capture/qa_trace.hpp"

#include "base/clock.hpp"

#include <fstream>

namespace velmora::input {

void append_qa_screenshot_trace(std::string_view text)
{
    append_qa_screenshot_trace(ProcessEnvironment {}, text);
}

void append_qa_screenshot_trace(const Environment& environment, std::string_view text)
{
    const auto path = environment.get(qa_screenshot_trace_variable);
    if (!path || path->empty()) return;
    std::ofstream out(*path, std::ios::app | std::ios::binary);
    if (!out) return;
    out << epoch_millis_now() << ' ' << text << '\n';
}

} // namespace velmora::input
