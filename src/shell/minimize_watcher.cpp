#include "shell/minimize_watcher.hpp"

#include "base/async/runtime.hpp"
#include "base/async/timer.hpp"

#include <atomic>

namespace velmora::shell {
namespace {

struct WatchState : std::enable_shared_from_this<WatchState> {
    WatchState(platform::MainLoop& loop, MinimizeWatcher::Check check, std::chrono::milliseconds interval)
        : loop(loop)
        , check(std::move(check))
        , interval(interval)
        , timer(async::shared_runtime().executor())
    {
    }

    void schedule()
    {
        timer.expires_after(interval);
        timer.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (error || self->stopped.load(std::memory_order_acquire)) return;
            self->loop.post([self] {
                if (self->stopped.load(std::memory_order_acquire)) return;
                if (!self->check()) {
                    self->stopped.store(true, std::memory_order_release);
                    return;
                }
                self->schedule();
            });
        });
    }

    platform::MainLoop& loop;
    MinimizeWatcher::Check check;
    std::chrono::milliseconds interval;
    async::BasicTimer timer;
    std::atomic<bool> stopped { false };
};

class TimerMinimizeWatcher final : public MinimizeWatcher {
public:
    explicit TimerMinimizeWatcher(std::shared_ptr<WatchState> state)
        : m_state(std::move(state))
    {
    }
    // The next pass finds the flag set and does nothing; a pass already posted is dropped too.
    ~TimerMinimizeWatcher() override { m_state->stopped.store(true, std::memory_order_release); }

private:
    std::shared_ptr<WatchState> m_state;
};

} // namespace

std::unique_ptr<MinimizeWatcher> start_minimize_watcher(
    platform::MainLoop& loop, MinimizeWatcher::Check check, std::chrono::milliseconds interval)
{
    auto state = std::make_shared<WatchState>(loop, std::move(check), interval);
    state->schedule();
    return std::make_unique<TimerMinimizeWatcher>(std::move(state));
}

} // namespace velmora::shell
