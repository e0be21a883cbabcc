#pragma once
// A machine under load, for the benchmarks that measure tails: this process and every process
// it started are held to a few cores, and busy processes spin on the same cores for as long as
// the value lives. The busy processes are killed by their ids, and the processes' cores given
// back, when it goes; a busy process also ends if this process dies first.

#include <cstddef>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmora::bench {

class BusyLoad {
public:
    // `cores` of this process's cores, `busy` spinning processes on them. None when the
    // system refuses (the reason in `problem`).
    static std::optional<BusyLoad> start(std::size_t cores, std::size_t busy, std::string& problem);
    BusyLoad(BusyLoad&& other) noexcept;
    BusyLoad& operator=(BusyLoad&&) = delete;
    BusyLoad(const BusyLoad&) = delete;
    ~BusyLoad();

    std::size_t core_count() const { return m_cores; }

private:
    BusyLoad() = default;
    struct Held {
        pid_t thread;
        cpu_set_t before;
    };
    std::vector<Held> m_held;
    std::vector<pid_t> m_busy;
    std::size_t m_cores = 0;
};

} // namespace velmora::bench
