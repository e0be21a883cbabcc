// The X11 backend against an Xvfb server of this suite's own: what is injected is observed,
// swallowing keeps input from other windows, the pointer stays at the anchor.

#include "evtap/virtual_keys.hpp"
#include "evtap/x11/x11_hook_backend.hpp"
#include "evtap/x11/x11_pointer_math.hpp"
#include "support/xvfb_server.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

// X's macros (None, Bool ...) only after GoogleTest.
#include "support/x_display_handle.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velmora::evtap::x11 {
namespace {

using namespace std::chrono_literals;
constexpr auto bound = 5s;

class EventLog {
public:
    HookCallback callback()
    {
        return [this](HookEvent event) -> std::optional<HookEvent> {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event.kind);
            m_origins.push_back(event.origin);
            m_changed.notify_all();
            return event;
        };
    }
    template <typename Predicate>
    bool wait_until(Predicate predicate, std::chrono::milliseconds timeout = bound)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return predicate(m_events); });
    }
    std::vector<HookEventKind> take()
    {
        std::lock_guard lock(m_mutex);
        m_origins.clear();
        return std::exchange(m_events, {});
    }
    // The events with who made them, in order.
    std::vector<std::pair<HookEventKind, EventOrigin>> take_with_origins()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<HookEventKind, EventOrigin>> both;
        for (std::size_t index = 0; index < m_events.size(); ++index)
            both.emplace_back(m_events[index], m_origins[index]);
        m_events.clear();
        m_origins.clear();
        return both;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HookEventKind> m_events;
    std::vector<EventOrigin> m_origins;
};

bool contains(const std::vector<HookEventKind>& events, const HookEventKind& wanted)
{
    return std::find(events.begin(), events.end(), wanted) != events.end();
}

class RunningHook {
public:
    RunningHook(HookBackend& backend, HookKind kind, HookCallback callback)
        : m_thread([&backend, kind, callback = std::move(callback), this] {
            m_result = backend.run_hook(kind, callback, m_stop);
            m_done.store(true);
        })
    {
    }
    ~RunningHook() { stop(); }
    std::expected<void, HookError> stop()
    {
        m_stop.request_stop();
        if (m_thread.joinable()) m_thread.join();
        return m_result;
    }
    bool done() const { return m_done.load(); }

private:
    async::StopFlag m_stop;
    std::atomic<bool> m_done { false };
    std::expected<void, HookError> m_result;
    std::thread m_thread;
};

using test::DisplayCloser;
using test::DisplayHandle;

class X11HookBackendTest : public ::testing::Test {
protected:
    // One X server for the whole suite.
    static inline std::optional<test::XvfbServer> server;
    static inline std::string server_problem;

    static void SetUpTestSuite()
    {
        if (auto started = test::XvfbServer::start(server_problem)) server.emplace(std::move(*started));
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        if (!server) GTEST_SKIP() << "no X server: " << server_problem;
        auto made = make_x11_hook_backend(server->display_name());
        ASSERT_TRUE(made) << made.error().chain_text();
        backend = std::move(*made);
        keyboard.emplace(*backend, HookKind::Keyboard, keys.callback());
        mouse.emplace(*backend, HookKind::Mouse, pointer.callback());
        // The hooks select their events on their own threads: inject until they are seen.
        ASSERT_TRUE(seen_after_injecting(pointer, [&](int round) {
            return backend->inject_event(Move { 10.0 + round % 2, 10 });
        })) << "the mouse hook saw no move";
        ASSERT_TRUE(seen_after_injecting(keys, [&](int) {
            (void)backend->inject_event(KeyDown { KeyName::ShiftLeft });
            return backend->inject_event(KeyUp { KeyName::ShiftLeft });
        })) << "the keyboard hook saw no key";
        keys.wait_until([](const auto& events) { return contains(events, KeyUp { KeyName::ShiftLeft }); });
        keys.take();
        pointer.take();
    }

    void TearDown() override
    {
        if (backend) (void)backend->set_swallowing(Swallowing::Off);
        keyboard.reset();
        mouse.reset();
    }

    template <typename Inject> static bool seen_after_injecting(EventLog& log, Inject inject)
    {
        for (int round = 0; round < 100; ++round) {
            if (!inject(round)) return false;
            if (log.wait_until([](const auto& events) { return !events.empty(); }, 50ms)) return true;
        }
        return false;
    }

    void inject(std::initializer_list<HookEventKind> events)
    {
        for (const HookEventKind& event : events)
            ASSERT_TRUE(backend->inject_event(event));
    }

    bool swallowing_becomes(Swallowing wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (backend->swallowing() != wanted) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Where the pointer is, as another client sees it.
    static model::PixelPoint pointer_of(Display* display)
    {
        model::PixelPoint at;
        ::Window root = 0, child = 0;
        int window_x = 0, window_y = 0;
        unsigned mask = 0;
        XQueryPointer(
            display, DefaultRootWindow(display), &root, &child, &at.x, &at.y, &window_x, &window_y, &mask);
        return at;
    }

    // Swallowing warps the pointer to the anchor as it starts; moves sent before that warp
    // count from where the pointer was.
    static bool pointer_reaches(Display* display, model::PixelPoint wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (pointer_of(display) != wanted) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    DisplayHandle open_client() const { return DisplayHandle(XOpenDisplay(server->display_name().c_str())); }

    std::unique_ptr<HookBackend> backend;
    EventLog keys;
    EventLog pointer;
    std::optional<RunningHook> keyboard;
    std::optional<RunningHook> mouse;
};

TEST_F(X11HookBackendTest, InjectedEventsAreObservedAsTheyWereMeant)
{
    inject({ KeyDown { KeyName::KeyA }, KeyUp { KeyName::KeyA } });
    ASSERT_TRUE(keys.wait_until([](const auto& events) { return events.size() >= 2; }));
    EXPECT_EQ(
        keys.take(), (std::vector<HookEventKind> { KeyDown { KeyName::KeyA }, KeyUp { KeyName::KeyA } }));

    const std::vector<HookEventKind> mouse_events { ButtonDown { ButtonName::Left },
        ButtonUp { ButtonName::Left }, ButtonDown { ButtonName::Right }, ButtonUp { ButtonName::Right },
        Wheel { 0, 1 }, Wheel { 0, -1 }, Wheel { -1, 0 }, Wheel { 1, 0 }, ButtonDown { Button::unknown(1) },
        ButtonUp { Button::unknown(1) }, ButtonDown { Button::unknown(2) }, ButtonUp { Button::unknown(2) },
        Move { 1234, 567 } };
    for (const HookEventKind& event : mouse_events)
        ASSERT_TRUE(backend->inject_event(event));
    ASSERT_TRUE(pointer.wait_until([&](const auto& events) { return events.size() >= mouse_events.size(); }));
    EXPECT_EQ(pointer.take(), mouse_events);
    EXPECT_EQ(backend->cursor_position(), (Move { 1234, 567 }));
}

TEST_F(X11HookBackendTest, WheelCountsBecomeOneClickPerNotch)
{
    inject({ Wheel { 2, -3 } });
    const std::vector<HookEventKind> expected { Wheel { 1, 0 }, Wheel { 1, 0 }, Wheel { 0, -1 },
        Wheel { 0, -1 }, Wheel { 0, -1 } };
    ASSERT_TRUE(pointer.wait_until([&](const auto& events) { return events.size() >= expected.size(); }));
    EXPECT_EQ(pointer.take(), expected);
    EXPECT_FALSE(backend->inject_event(Wheel { 0, 274 }));
}

// The server does not repeat a key injected for a sender: each repeat the sender sends is let
// go and pressed again, as the server repeats a key.
TEST_F(X11HookBackendTest, ARepeatedPressOfAHeldKeyIsPressedAgainAfterARelease)
{
    inject({ KeyDown { KeyName::KeyQ }, KeyDown { KeyName::KeyQ }, KeyDown { KeyName::KeyQ },
        KeyUp { KeyName::KeyQ } });
    const std::vector<HookEventKind> expected { KeyDown { KeyName::KeyQ }, KeyUp { KeyName::KeyQ },
        KeyDown { KeyName::KeyQ }, KeyUp { KeyName::KeyQ }, KeyDown { KeyName::KeyQ },
        KeyUp { KeyName::KeyQ } };
    ASSERT_TRUE(keys.wait_until([&](const auto& events) { return events.size() >= expected.size(); }));
    EXPECT_EQ(keys.take(), expected);
}

TEST_F(X11HookBackendTest, MediaKeysTravelAsPrivateCodes)
{
    const Key volume_up = Key::unknown(private_key::volume_up);
    if (!backend->inject_event(KeyDown { volume_up }))
        GTEST_SKIP() << "this server's keymap has no XF86AudioRaiseVolume";
    inject({ KeyUp { volume_up } });
    ASSERT_TRUE(keys.wait_until([](const auto& events) { return events.size() >= 2; }));
    EXPECT_EQ(keys.take(), (std::vector<HookEventKind> { KeyDown { volume_up }, KeyUp { volume_up } }));
    // Keys with no X equivalent are refused, not guessed.
    EXPECT_FALSE(backend->inject_event(KeyDown { Key::unknown(0x5158'000C) }));
    EXPECT_FALSE(backend->inject_event(KeyDown { KeyName::Function }));
}

TEST_F(X11HookBackendTest, WhileSwallowingAnotherClientsWindowReceivesNothing)
{
    DisplayHandle client = open_client();
    ASSERT_TRUE(client);
    Display* display = client.get();
    const ::Window window
        = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 3840, 1080, 0, 0, 0);
    XSelectInput(display, window,
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
            | StructureNotifyMask);
    XMapWindow(display, window);
    XSync(display, False);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    const auto input_events = [&] {
        XSync(display, False);
        std::vector<int> types;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress || event.type == KeyRelease || event.type == ButtonPress
                || event.type == ButtonRelease || event.type == MotionNotify)
                types.push_back(event.type);
        }
        return types;
    };
    const auto window_gets_a_key = [&](Key key) {
        if (!backend->inject_event(KeyDown { key }) || !backend->inject_event(KeyUp { key })) return false;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto types = input_events();
            if (std::find(types.begin(), types.end(), KeyPress) != types.end()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    ASSERT_TRUE(window_gets_a_key(KeyName::KeyB))
        << "the window does not receive keys even without swallowing";

    ASSERT_TRUE(backend->set_swallowing(Swallowing::On));
    ASSERT_TRUE(swallowing_becomes(Swallowing::On));
    EXPECT_EQ(backend->cursor_position(), (Move { 1920, 540 }));
    ASSERT_TRUE(pointer_reaches(display, { 1920, 540 }));
    input_events();
    keys.take();
    pointer.take();
    inject({ KeyDown { KeyName::KeyC }, KeyUp { KeyName::KeyC }, Move { 100, 100 },
        ButtonDown { ButtonName::Left }, ButtonUp { ButtonName::Left } });
    // The hooks still see everything.
    ASSERT_TRUE(
        keys.wait_until([](const auto& events) { return contains(events, KeyUp { KeyName::KeyC }); }));
    // The move comes through the grab's connection, the buttons through the raw events' one:
    // either may be read first.
    ASSERT_TRUE(pointer.wait_until(
        [](const auto& events) { return contains(events, ButtonUp { ButtonName::Left }); }));
    EXPECT_TRUE(pointer.wait_until([](const auto& events) { return contains(events, Move { 100, 100 }); }));
    pointer.take();
    EXPECT_EQ(input_events(), std::vector<int> {});

    ASSERT_TRUE(backend->set_swallowing(Swallowing::Off));
    ASSERT_TRUE(swallowing_becomes(Swallowing::Off));
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    EXPECT_TRUE(window_gets_a_key(KeyName::KeyD)) << "input did not come back to the window";
    XDestroyWindow(display, window);
}

TEST_F(X11HookBackendTest, WhileSwallowingThePointerStaysAtTheAnchorAndMovesAddUp)
{
    DisplayHandle driver = open_client();
    ASSERT_TRUE(driver);
    // No acceleration, so the pointer moves by exactly what is sent.
    XChangePointerControl(driver.get(), True, True, 1, 1, 0);
    XSync(driver.get(), False);
    ASSERT_TRUE(backend->set_swallowing(Swallowing::On));
    ASSERT_TRUE(swallowing_becomes(Swallowing::On));
    ASSERT_TRUE(pointer_reaches(driver.get(), { 1920, 540 }));
    pointer.take();

    model::PixelPoint sent;
    for (int step = 0; step < 300; ++step) {
        const int dx = step % 7 - 3;
        const int dy = (step * 3) % 5 - 2;
        XTestFakeRelativeMotionEvent(driver.get(), dx, dy, CurrentTime);
        sent.x += dx;
        sent.y += dy;
        if (step % 20 == 0) XSync(driver.get(), False);
    }
    XSync(driver.get(), False);

    model::PixelPoint reported;
    const auto sum_reported = [&](const std::vector<HookEventKind>& events) {
        reported = {};
        for (const HookEventKind& event : events) {
            if (const auto* move = std::get_if<Move>(&event)) {
                reported.x += static_cast<int>(move->x) - 1920;
                reported.y += static_cast<int>(move->y) - 540;
            }
        }
        return reported == sent;
    };
    EXPECT_TRUE(pointer.wait_until(sum_reported))
        << "moves add up to " << reported.x << ", " << reported.y << " of " << sent.x << ", " << sent.y;

    EXPECT_TRUE(pointer_reaches(driver.get(), { 1920, 540 })) << "the pointer left the anchor";
    EXPECT_EQ(backend->cursor_position(), (Move { 1920, 540 }));
}

TEST_F(X11HookBackendTest, SwallowingNeedsTheMouseHook)
{
    mouse.reset();
    EXPECT_FALSE(backend->set_swallowing(Swallowing::On));
    EXPECT_EQ(backend->swallowing(), Swallowing::Off);
}

// Moves of another client (a person's driver) with no pause between them.
std::vector<HookEventKind> moves_of(const std::vector<std::pair<HookEventKind, EventOrigin>>& events)
{
    std::vector<HookEventKind> moves;
    for (const auto& [kind, origin] : events) {
        if (std::holds_alternative<Move>(kind) && origin == EventOrigin::Physical) moves.push_back(kind);
    }
    return moves;
}

TEST_F(X11HookBackendTest, AnUnpacedBurstIsReportedMoveByMoveAtEachMovesOwnPosition)
{
    DisplayHandle driver = open_client();
    ASSERT_TRUE(driver);
    XChangePointerControl(driver.get(), True, True, 1, 1, 0);
    XTestFakeMotionEvent(driver.get(), -1, 3000, 500, CurrentTime);
    XSync(driver.get(), False);
    ASSERT_TRUE(pointer.wait_until([](const auto& events) { return contains(events, Move { 3000, 500 }); }));
    pointer.take();

    // Positions, all in one write: into the right band and out of it again.
    for (int x : { 3600, 3838, 3839, 3700, 3100 })
        XTestFakeMotionEvent(driver.get(), -1, x, 500, CurrentTime);
    XSync(driver.get(), False);
    ASSERT_TRUE(pointer.wait_until([](const auto& events) { return contains(events, Move { 3100, 500 }); }));
    EXPECT_EQ(moves_of(pointer.take_with_origins()),
        (std::vector<HookEventKind> { Move { 3600, 500 }, Move { 3838, 500 }, Move { 3839, 500 },
            Move { 3700, 500 }, Move { 3100, 500 } }));

    // Movement, as xdotool sends it, also in one write: the server clamps at the edge.
    for (int dx : { 300, 300, 300, -100 })
        XTestFakeRelativeMotionEvent(driver.get(), dx, 0, CurrentTime);
    XSync(driver.get(), False);
    ASSERT_TRUE(pointer.wait_until([](const auto& events) { return contains(events, Move { 3739, 500 }); }));
    EXPECT_EQ(moves_of(pointer.take_with_origins()),
        (std::vector<HookEventKind> {
            Move { 3400, 500 }, Move { 3700, 500 }, Move { 3839, 500 }, Move { 3739, 500 } }));
}

TEST_F(X11HookBackendTest, ThisProgramsOwnInjectionsAreToldFromAnotherClientsAlike)
{
    DisplayHandle driver = open_client();
    ASSERT_TRUE(driver);
    const KeyCode a = XKeysymToKeycode(driver.get(), XStringToKeysym("a"));
    // Two clients' requests reach the server in no fixed order: each waits for the one before.
    inject({ Move { 200, 200 }, KeyDown { KeyName::KeyA } });
    ASSERT_TRUE(pointer.wait_until([](const auto& events) { return contains(events, Move { 200, 200 }); }));
    ASSERT_TRUE(
        keys.wait_until([](const auto& events) { return contains(events, KeyDown { KeyName::KeyA }); }));
    XTestFakeMotionEvent(driver.get(), -1, 210, 200, CurrentTime);
    XTestFakeKeyEvent(driver.get(), a, False, CurrentTime);
    XSync(driver.get(), False);
    ASSERT_TRUE(pointer.wait_until([](const auto& events) { return contains(events, Move { 210, 200 }); }));
    inject({ Move { 220, 200 } });
    ASSERT_TRUE(pointer.wait_until([](const auto& events) { return contains(events, Move { 220, 200 }); }));
    ASSERT_TRUE(
        keys.wait_until([](const auto& events) { return contains(events, KeyUp { KeyName::KeyA }); }));
    using Seen = std::vector<std::pair<HookEventKind, EventOrigin>>;
    EXPECT_EQ(pointer.take_with_origins(),
        (Seen { { Move { 200, 200 }, EventOrigin::OwnInjection },
            { Move { 210, 200 }, EventOrigin::Physical },
            { Move { 220, 200 }, EventOrigin::OwnInjection } }));
    EXPECT_EQ(keys.take_with_origins(),
        (Seen { { KeyDown { KeyName::KeyA }, EventOrigin::OwnInjection },
            { KeyUp { KeyName::KeyA }, EventOrigin::Physical } }));
}

TEST_F(X11HookBackendTest, SwallowingWhileAButtonIsHeldOverAnotherClientsWindowLetsGoOfItFirst)
{
    DisplayHandle client = open_client();
    ASSERT_TRUE(client);
    Display* display = client.get();
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask);
    XMapWindow(display, window);
    XSync(display, False);
    DisplayHandle driver = open_client();
    ASSERT_TRUE(driver);
    // The press over the window gives its client the pointer (an implicit grab).
    bool pressed = false;
    for (int round = 0; round < 100 && !pressed; ++round) {
        XTestFakeMotionEvent(driver.get(), -1, 100 + round % 2, 100, CurrentTime);
        XTestFakeButtonEvent(driver.get(), 1, True, CurrentTime);
        XSync(driver.get(), False);
        std::this_thread::sleep_for(10ms);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            pressed = pressed || event.type == ButtonPress;
        }
        if (!pressed) XTestFakeButtonEvent(driver.get(), 1, False, CurrentTime);
    }
    ASSERT_TRUE(pressed) << "the window never got the press";
    ASSERT_TRUE(pointer.wait_until(
        [](const auto& events) { return contains(events, ButtonDown { ButtonName::Left }); }));
    pointer.take();

    ASSERT_TRUE(backend->set_swallowing(Swallowing::On));
    ASSERT_TRUE(swallowing_becomes(Swallowing::On)) << "the held button kept the grab from starting";
    bool released = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!released && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            released = released || event.type == ButtonRelease;
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(released) << "the window's client still holds the button";
    // That release was this program's own, not the person letting go.
    ASSERT_TRUE(pointer.wait_until(
        [](const auto& events) { return contains(events, ButtonUp { ButtonName::Left }); }));
    for (const auto& [kind, origin] : pointer.take_with_origins()) {
        if (std::holds_alternative<ButtonUp>(kind)) {
            EXPECT_EQ(origin, EventOrigin::OwnInjection);
        }
    }
    XDestroyWindow(display, window);
    XSync(display, False);
}

// What the mouse hook does once a hold ends.
enum class AfterTheEnd : std::uint8_t { StaysLocal, HoldsAgain };

// A mouse hook callback that, at the first move of the held pointer once armed, waits until the
// test lets it go on and then ends the hold (and, asked to, begins the next one at once), as the
// routing does when input comes home and leaves again: what the server sent meanwhile is read
// after the end.
class HoldEnd {
public:
    // The hold this ends was asked for as crossing `crossing`.
    HoldEnd(HookBackend& backend, AfterTheEnd after, std::uint64_t crossing)
        : m_backend(backend)
        , m_after(after)
        , m_crossing(crossing)
    {
    }

    HookCallback callback()
    {
        return [this, logged = log.callback()](HookEvent event) {
            auto answer = logged(event);
            if (std::holds_alternative<Move>(event.kind) && event.origin == EventOrigin::Physical
                && m_armed.exchange(false)) {
                {
                    std::unique_lock lock(m_mutex);
                    m_paused = true;
                    m_changed.notify_all();
                    m_changed.wait_for(lock, bound, [&] { return m_go; });
                }
                (void)m_backend.set_swallowing(Swallowing::Off, m_crossing + 1);
                if (m_after == AfterTheEnd::HoldsAgain)
                    (void)m_backend.set_swallowing(Swallowing::On, m_crossing + 2);
            }
            return answer;
        };
    }
    void arm() { m_armed.store(true); }
    bool wait_paused()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_paused; });
    }
    void go()
    {
        std::lock_guard lock(m_mutex);
        m_go = true;
        m_changed.notify_all();
    }

    EventLog log;

private:
    HookBackend& m_backend;
    AfterTheEnd m_after;
    std::uint64_t m_crossing;
    std::atomic<bool> m_armed { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;
    bool m_go = false;
};

TEST_F(X11HookBackendTest, MovesOfAHeldPointerReadAfterTheHoldEndedAreNotMovesOfTheNextState)
{
    struct Row {
        const char* why;
        AfterTheEnd after;
        Swallowing then;
        // Where the pointer rests after the end: where the held moves left it, or the anchor.
        model::PixelPoint resting;
    };
    const Row rows[] = {
        { "input came home: the held moves are not local ones", AfterTheEnd::StaysLocal, Swallowing::Off,
            { 1740, 540 } },
        { "input left again at once: the last hold's moves are not the new hold's", AfterTheEnd::HoldsAgain,
            Swallowing::On, { 1920, 540 } },
    };
    std::uint64_t crossing = 0;
    DisplayHandle driver = open_client();
    ASSERT_TRUE(driver);
    XChangePointerControl(driver.get(), True, True, 1, 1, 0);
    XSync(driver.get(), False);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        mouse.reset();
        crossing += 10;
        HoldEnd hold_end(*backend, row.after, crossing);
        RunningHook held_mouse(*backend, HookKind::Mouse, hold_end.callback());
        ASSERT_TRUE(seen_after_injecting(hold_end.log, [&](int round) {
            return backend->inject_event(Move { 1920.0 + round % 2, 540 });
        })) << "the mouse hook saw no move";
        ASSERT_TRUE(backend->set_swallowing(Swallowing::On, crossing));
        ASSERT_TRUE(swallowing_becomes(Swallowing::On));
        ASSERT_TRUE(pointer_reaches(driver.get(), { 1920, 540 }));
        hold_end.log.take();
        hold_end.arm();

        XTestFakeRelativeMotionEvent(driver.get(), -60, 0, CurrentTime);
        XSync(driver.get(), False);
        ASSERT_TRUE(hold_end.wait_paused()) << "the held pointer's move was not reported";
        // Handled by the server while the pointer is still held, read by the hook only later.
        XTestFakeRelativeMotionEvent(driver.get(), -60, 0, CurrentTime);
        XTestFakeRelativeMotionEvent(driver.get(), -60, 0, CurrentTime);
        XSync(driver.get(), False);
        hold_end.log.take();
        hold_end.go();
        ASSERT_TRUE(swallowing_becomes(row.then));
        ASSERT_TRUE(pointer_reaches(driver.get(), row.resting));

        XTestFakeRelativeMotionEvent(driver.get(), 7, 3, CurrentTime);
        XSync(driver.get(), False);
        const Move wanted { row.resting.x + 7.0, row.resting.y + 3.0 };
        ASSERT_TRUE(hold_end.log.wait_until([&](const auto& events) { return contains(events, wanted); }))
            << "the driver's move was not reported";
        EXPECT_EQ(moves_of(hold_end.log.take_with_origins()), (std::vector<HookEventKind> { wanted }));
        ASSERT_TRUE(backend->set_swallowing(Swallowing::Off, crossing + 5));
        ASSERT_TRUE(swallowing_becomes(Swallowing::Off));
    }
}

TEST(X11HookBackendServerLossTest, ALostServerEndsTheHooksWithAnErrorAndNotTheProcess)
{
    std::string problem;
    auto own_server = test::XvfbServer::start(problem, "640x480x24");
    if (!own_server) GTEST_SKIP() << "no X server: " << problem;
    auto made = make_x11_hook_backend(own_server->display_name());
    ASSERT_TRUE(made) << made.error().chain_text();
    EventLog log;
    RunningHook keyboard(**made, HookKind::Keyboard, log.callback());
    RunningHook mouse(**made, HookKind::Mouse, log.callback());
    bool seen = false;
    for (int round = 0; round < 100 && !seen; ++round) {
        ASSERT_TRUE((*made)->inject_event(Move { 5.0 + round % 2, 5 }));
        seen = log.wait_until([](const auto& events) { return !events.empty(); }, 50ms);
    }
    ASSERT_TRUE(seen) << "the mouse hook saw no move";

    own_server.reset();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while ((!keyboard.done() || !mouse.done()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(keyboard.done() && mouse.done()) << "a hook went on after its server ended";
    for (RunningHook* hook : { &keyboard, &mouse }) {
        const auto result = hook->stop();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, HookErrorKind::IoError);
    }
    EXPECT_FALSE((*made)->inject_event(Move { 5, 5 }));
}

} // namespace
} // namespace velmora::evtap::x11
