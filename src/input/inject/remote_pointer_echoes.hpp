#pragma once
// The remote pointer moves this computer injected, in order, and how far the hook has seen
// them come back.
//
// After remote pointer input was injected here, a hand's move takes the pointer back to the
// centre. Where the hook knows this program's own events (their identity, not their timing), a
// hand's move it reads while a remote move is still on its way through the server was made
// before that move: the remote move lands after it, so the hand's move takes nothing back. And
// a reclaim the hook decided is stale once a remote move the hook had not seen yet was injected
// before the reclaim's cursor move: the worker leaves that move out.

#include "input/capture/routing_state.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace velmora::input {

// Where the hook stood when it read a hand's move: how many remote moves it had seen by then.
struct EchoStanding {
    std::uint64_t seen = 0;
    // Injected and not seen yet.
    std::size_t on_the_way = 0;
    friend bool operator==(const EchoStanding&, const EchoStanding&) = default;
};

class RemotePointerEchoes {
public:
    // Moves kept while the hook sees none of them (a hook that is not running); the oldest go
    // first and count as seen.
    static constexpr std::size_t capacity = 256;
    // The hook reports a move at whole pixels; the worker's pixel may lie between them.
    static constexpr double tolerance = 1.0;

    // The injection worker, just before it injects a remote pointer move to `pixel`.
    void injecting(model::PixelPosition pixel);
    // The injection worker: the move just noted could not be injected, so it will not be seen.
    void not_injected();
    // The hook, for a move it knows for this program's own: whether it was a remote pointer
    // move. The oldest near entry is taken with the ones noted before it: the server reports
    // moves in the order they were sent, so those were never reported and will not be.
    bool seen_own(model::PixelPosition at);

    EchoStanding standing() const;
    // Whether a remote move was injected that the hook had not seen when it stood at `standing`.
    bool injected_since(const EchoStanding& standing) const;

    // What the record holds, for the trace.
    std::string describe() const;

private:
    struct Entry {
        std::uint64_t number = 0;
        model::PixelPosition pixel;
    };
    mutable std::mutex m_mutex;
    std::deque<Entry> m_on_the_way;
    std::uint64_t m_injected = 0;
    std::uint64_t m_seen = 0;
};

} // namespace velmora::input
