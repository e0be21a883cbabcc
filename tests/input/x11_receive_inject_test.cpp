// Remote input over a real secure link on loopback, injected into an Xvfb server of the
// test's own and watched by an independent X client: keys, buttons, wheel and moves from a
// trusted member arrive as they were meant, the receiving computer's own hooks see them only
// inside their echo windows, keys still held when the link ends are released, and an
// untrusted sender's link ends.
#include "base/async/checked_io.hpp"
#include "evtap/x11/x11_hook_backend.hpp"
#include "input/capture/input_capture.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input_test_support.hpp"
#include "network/incoming_links.hpp"
#include "platform/linux/x11_screen.hpp"
#include "platform/system_socket_options.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"
#include "support/x11_raw_input_watcher.hpp"
#include "support/xvfb_server.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using model::KeyInput;
using model::KeyName;
using test::RawInputWatcher;
using testing::GroupedCore;

// What the receiving computer's own hooks saw, and whether each lay in its echo window.
struct SeenByHooks {
    std::mutex mutex;
    std::size_t events = 0;
    std::size_t outside_echo = 0;
};

// The receiving computer's hook backend, which shows the test each event its hooks see before
// the capture's callback does.
class WatchedHooks final : public evtap::HookBackend {
public:
    WatchedHooks(
        std::shared_ptr<evtap::HookBackend> inner, std::function<void(const evtap::HookEvent&)> watch)
        : m_inner(std::move(inner))
        , m_watch(std::move(watch))
    {
    }
    std::expected<void, evtap::HookError> run_hook(
        evtap::HookKind kind, evtap::HookCallback callback, const async::StopFlag& stop) override
    {
        return m_inner->run_hook(
            kind,
            [this, callback = std::move(callback)](evtap::HookEvent event) {
                m_watch(event);
                return callback(std::move(event));
            },
            stop);
    }
    std::expected<void, evtap::SimulateError> inject_event(const evtap::HookEventKind& kind) override
    {
        return m_inner->inject_event(kind);
    }
    std::size_t release_held_injected_input() override { return m_inner->release_held_injected_input(); }
    evtap::SwallowModel swallow_model() const override { return m_inner->swallow_model(); }
    using evtap::HookBackend::set_swallowing;
    Result<void> set_swallowing(evtap::Swallowing swallowing, std::uint64_t crossing) override
    {
        return m_inner->set_swallowing(swallowing, crossing);
    }
    evtap::Swallowing swallowing() const override { return m_inner->swallowing(); }
    std::optional<evtap::Move> cursor_position() const override { return m_inner->cursor_position(); }
    model::Platform platform() const override { return m_inner->platform(); }

private:
    std::shared_ptr<evtap::HookBackend> m_inner;
    std::function<void(const evtap::HookEvent&)> m_watch;
};

class X11ReceiveInject : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = test::XvfbServer::start(problem, "1920x1080x24");
        if (!started) GTEST_SKIP() << "no X server: " << problem;
        server.emplace(std::move(*started));
        watcher.emplace(server->display_name());
        if (!watcher->ready()) GTEST_SKIP() << "the X server has no XInput2";
        auto backend = evtap::x11::make_x11_hook_backend(server->display_name());
        ASSERT_TRUE(backend) << backend.error().chain_text();
        auto displays = platform::x11::make_x11_display_list(server->display_name());
        ASSERT_TRUE(displays) << displays.error().chain_text();
        InputServiceParts parts;
        // Nothing is routed here (the capture has no presence): every event passes.
        parts.backend
            = std::make_shared<WatchedHooks>(std::move(*backend), [this](const evtap::HookEvent& event) {
                  std::lock_guard lock(seen.mutex);
                  ++seen.events;
                  if (!service->echoes().within_window(receiver->core->clock(), echo_kind_of(event.kind)))
                      ++seen.outside_echo;
              });
        parts.injection_displays = std::move(*displays);
        receiver.emplace(std::vector { core::device_identity(*sender.core) });
        service = std::make_shared<InputService>(
            std::make_shared<core::CoreHandle>(receiver->core), std::move(parts));
        receiver->core->ports().input = service;
        context = std::make_shared<network::NetworkContext>();
        context->socket_options = platform::make_system_socket_options();
        context->handlers = std::make_shared<core::LinkMessageHandlers>(service);
        context->input_release = service;
        capture = start_input_capture(
            core::InputView(*receiver->core), CaptureServices { service, nullptr, {}, {} });
    }
    void TearDown() override
    {
        if (receiver) receiver->core->shutdown();
    }

    // Serves one incoming connection on the receiver's listener with the network's own code.
    std::future<Result<void>> serve_one()
    {
        auto task = [](std::shared_ptr<core::AppCore> core, std::shared_ptr<network::NetworkContext> context,
                        async::TcpAcceptor& listener) -> async::Task<Result<void>> {
            auto socket = co_await listener.async_accept(async::checked_awaitable);
            auto remote = socket.remote_endpoint();
            co_return co_await network::serve_lan_connection(core, context, std::move(socket), remote);
        };
        return boost::asio::co_spawn(receiver->harness.runtime.executor(),
            task(receiver->core, context, *receiver->listener), boost::asio::use_future);
    }

    // Waits until the receiving computer's hooks are installed: they see an injected move.
    bool hooks_listening()
    {
        for (int step = 0; step < 250; ++step) {
            service->post_remote_input(model::PointerInput { 0.1, 0.1 });
            std::this_thread::sleep_for(20ms);
            std::lock_guard lock(seen.mutex);
            if (seen.events > 0) return true;
        }
        return false;
    }

    // Opens a link from `from` to the receiver, sends the inputs as real-time messages and
    // closes it.
    void send_over_link(GroupedCore& from, std::vector<model::RemoteInput> inputs)
    {
        auto task = [&]() -> async::Task<void> {
            const auto port = receiver->listener->local_endpoint().port();
            secure::LanDialTarget target { boost::asio::ip::make_address("127.0.0.1"), port,
                core::device_identity(*receiver->core).publicKey };
            auto own = from.core->group().static_key();
            auto link = co_await secure::connect_lan_initiator(
                target, *own, 2000ms, *context->socket_options, secure::SecureLinkConfig {});
            EXPECT_TRUE(link) << (link ? "" : link.error().chain_text());
            if (!link) co_return;
            std::uint64_t sequence = 0;
            for (auto& input : inputs) {
                model::DatagramPayload payload { from.core->realtime_session_id(), ++sequence,
                    std::move(input) };
                if (!co_await secure::send_secure_message(*link, protocol::WireMessage { payload })) break;
            }
            // Closing ends the link once the receiver has read what was sent.
        };
        async::block_on(from.harness.runtime.executor(), task());
    }

    std::string problem;
    std::optional<test::XvfbServer> server;
    std::optional<RawInputWatcher> watcher;
    GroupedCore sender { {} };
    std::optional<GroupedCore> receiver;
    std::shared_ptr<InputService> service;
    std::shared_ptr<network::NetworkContext> context;
    SeenByHooks seen;
    RunningCapture capture;
};

TEST_F(X11ReceiveInject, ATrustedSendersInputReachesTheDesktopWithoutEcho)
{
    ASSERT_TRUE(hooks_listening());
    auto served = serve_one();
    send_over_link(sender,
        { KeyInput { KeyName::KeyA, true }, KeyInput { KeyName::KeyA, false },
            model::ButtonInput { model::ButtonName::Left, true },
            model::ButtonInput { model::ButtonName::Left, false }, model::WheelInput { 0, 2 },
            model::PointerInput { 0.5, 0.25 }, KeyInput { KeyName::ShiftLeft, true } });
    EXPECT_TRUE(served.get()) << "the sender closed the link; the receiver ended it cleanly";
    // The Shift the sender left down is released when its link ends.
    const std::vector<std::string> expected { "press a", "release a", "button down 1", "button up 1",
        "button down 4", "button up 4", "button down 4", "button up 4", "press Shift_L", "release Shift_L" };
    EXPECT_EQ(watcher->read(expected.size()), expected);
    EXPECT_EQ(watcher->pointer(), (std::pair { 960, 270 }));

    std::lock_guard lock(seen.mutex);
    EXPECT_GT(seen.events, 1u) << "the receiving computer's hooks saw the injected events";
    EXPECT_EQ(seen.outside_echo, 0u) << "every injected event passed as echo, none was routed";
}

TEST_F(X11ReceiveInject, AnUntrustedSendersLinkEnds)
{
    GroupedCore stranger { {} };
    auto served = serve_one();
    send_over_link(stranger, { KeyInput { KeyName::KeyA, true } });
    auto result = served.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "untrusted real-time input sender");
    EXPECT_TRUE(watcher->read(1, 50).empty()) << "nothing was injected";
}

} // namespace
} // namespace velmora::input
