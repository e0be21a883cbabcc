// The bounded waits on an X connection, against an Xvfb server of this suite's own: an event
// that has arrived ends a wait, wherever it lies when the wait begins.

#include "support/xvfb_server.hpp"

#include <gtest/gtest.h>
#include <poll.h>

// Xlib's macros (None, Bool) only after GoogleTest.
#include "platform/linux/x11_event_wait.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velmora::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class X11EventWaitTest : public ::testing::Test {
protected:
    // One X server for the whole suite.
    static inline std::optional<test::XvfbServer> server;
    static inline std::string server_problem;

    static void SetUpTestSuite()
    {
        if (auto started = test::XvfbServer::start(server_problem, "640x480x24"))
            server.emplace(std::move(*started));
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        if (!server) GTEST_SKIP() << "no X server: " << server_problem;
        waiter = XOpenDisplay(server->display_name().c_str());
        other = XOpenDisplay(server->display_name().c_str());
        ASSERT_NE(waiter, nullptr);
        ASSERT_NE(other, nullptr);
        window = XCreateSimpleWindow(waiter, DefaultRootWindow(waiter), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(waiter, window, PropertyChangeMask);
        property = XInternAtom(waiter, "VELMORA_WAIT_TEST", False);
        XSync(waiter, False);
    }
    void TearDown() override
    {
        if (other != nullptr) XCloseDisplay(other);
        if (waiter != nullptr) XCloseDisplay(waiter);
    }

    // Another client changes our window's property; returns once the event for it has been
    // written to our connection's socket, which nothing has read yet.
    void notify_on_socket()
    {
        XChangeProperty(other, window, property, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
        XSync(other, False);
        pollfd readable { ConnectionNumber(waiter), POLLIN, 0 };
        ASSERT_EQ(::poll(&readable, 1, 10'000), 1) << "the server sent no event";
        ASSERT_EQ(XQLength(waiter), 0);
    }

    Display* waiter = nullptr;
    Display* other = nullptr;
    Window window = 0;
    Atom property = 0;
};

TEST_F(X11EventWaitTest, AnEventOnTheSocketEndsTheWaitForNewData)
{
    // Xlib's flush at the start of the wait reads the event into the queue; the wait must not
    // then sleep on the emptied socket until its deadline.
    ASSERT_NO_FATAL_FAILURE(notify_on_socket());
    EXPECT_TRUE(wait_for_new_data(waiter, Clock::now() + 10s));
    EXPECT_EQ(XQLength(waiter), 1);
}

TEST_F(X11EventWaitTest, AnEventAlreadyQueuedIsNotNewData)
{
    ASSERT_NO_FATAL_FAILURE(notify_on_socket());
    XSync(waiter, False);
    ASSERT_EQ(XQLength(waiter), 1);
    EXPECT_FALSE(wait_for_new_data(waiter, Clock::now() + 200ms));
}

TEST_F(X11EventWaitTest, TheMatchingEventIsTakenAndOthersStayQueued)
{
    const Atom unrelated = XInternAtom(other, "VELMORA_WAIT_TEST_OTHER", False);
    XChangeProperty(other, window, unrelated, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    ASSERT_NO_FATAL_FAILURE(notify_on_socket());
    auto found = next_matching_event(waiter, Clock::now() + 10s, [&](const XEvent& event) {
        return event.type == PropertyNotify && event.xproperty.atom == property;
    });
    ASSERT_TRUE(found) << "the event was not found";
    EXPECT_EQ(found->xproperty.window, window);
    EXPECT_EQ(XQLength(waiter), 1);
}

} // namespace
} // namespace velmora::platform::x11
