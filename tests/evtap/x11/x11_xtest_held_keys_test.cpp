// Following what the XTest keyboard holds from a reading, our own requests and the device's
// raw events, in the orders the server may deliver them.

#include <gtest/gtest.h>
#include <string>
#include <vector>

// X's macros (None, Bool ...) only after GoogleTest.
#include "evtap/x11/x11_xtest_held_keys.hpp"

namespace velmora::evtap::x11 {
namespace {

constexpr unsigned key = 50;

enum class Step : unsigned char { Read, Sent, Seen };

struct Action {
    Step step;
    bool down;
    unsigned long serial;
};

struct Case {
    std::string why;
    std::vector<Action> actions;
    bool held;
};

TEST(XTestHeldKeysTest, FollowsTheDeviceThroughOurRequestsAndItsEvents)
{
    const Case cases[] = {
        { "our press whose event has not come yet", { { Step::Sent, true, 10 } }, true },
        { "our press and release, both seen",
            { { Step::Sent, true, 10 }, { Step::Seen, true, 10 }, { Step::Sent, false, 11 },
                { Step::Seen, false, 11 } },
            false },
        { "our press and release, only the press's event came so far",
            { { Step::Sent, true, 10 }, { Step::Sent, false, 11 }, { Step::Seen, true, 10 } }, false },
        { "another client let go of the key we pressed",
            { { Step::Sent, true, 10 }, { Step::Seen, true, 10 }, { Step::Seen, false, 10 } }, false },
        { "another client let go after a later request of ours on another key",
            { { Step::Sent, true, 10 }, { Step::Seen, true, 10 }, { Step::Seen, false, 12 } }, false },
        { "our release of a key not down made no event; another client pressed it since",
            { { Step::Sent, false, 10 }, { Step::Seen, true, 10 } }, true },
        { "held when the device was read", { { Step::Read, true, 20 } }, true },
        { "a release handled before the reading is in the reading",
            { { Step::Read, true, 20 }, { Step::Seen, false, 19 } }, true },
        { "a release after the reading", { { Step::Read, true, 20 }, { Step::Seen, false, 20 } }, false },
        { "our release of a key held at the reading", { { Step::Read, true, 20 }, { Step::Sent, false, 21 } },
            false },
        { "our press before the reading, whose event the reading makes needless",
            { { Step::Sent, true, 19 }, { Step::Read, false, 20 } }, false },
    };
    for (const Case& row : cases) {
        XTestHeldKeys keys;
        for (const Action& action : row.actions) {
            switch (action.step) {
            case Step::Read: {
                HeldBits held;
                held.set(key, action.down);
                keys.reset(held, action.serial);
                break;
            }
            case Step::Sent:
                keys.sent(key, action.down, action.serial);
                break;
            case Step::Seen:
                keys.seen(key, action.down, action.serial);
                break;
            }
        }
        EXPECT_EQ(keys.held(key), row.held) << row.why;
        EXPECT_FALSE(keys.held(key + 1)) << row.why << ": another key";
    }
}

} // namespace
} // namespace velmora::evtap::x11
