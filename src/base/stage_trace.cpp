#include "base/stage_trace.hpp"

namespace velmora::stage_trace {

void Recorder::note_at(Point point, std::uint32_t key, bool down, Instant at)
{
    const Mark mark { point, key, down,
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count() };
    std::lock_guard lock(m_mutex);
    auto& marks = m_marks[static_cast<std::size_t>(point)];
    if (marks.size() < capacity) marks.push_back(mark);
}

std::vector<Mark> Recorder::take()
{
    std::array<std::vector<Mark>, point_count> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.swap(m_marks);
    }
    std::vector<Mark> all;
    for (const auto& marks : taken)
        all.insert(all.end(), marks.begin(), marks.end());
    return all;
}

bool switched_on(const Environment& environment)
{
    return environment.get(switch_variable).has_value();
}

Recorder* recorder()
{
    static Recorder instance;
    static Recorder* const process = switched_on(process_environment()) ? &instance : nullptr;
    return process;
}

} // namespace velmora::stage_trace
