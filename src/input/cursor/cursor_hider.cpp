#include "input/cursor/cursor_hider.hpp"

#include "base/async/program_thread.hpp"
#include "base/log.hpp"
#include "input/thread_queue.hpp"

#include <atomic>
#include <future>
#include <optional>

namespace velmora::input {
namespace {

struct HiderCommand {
    bool visible = true;
    std::shared_ptr<std::promise<Result<void>>> ack;
};
using CommandQueue = ThreadQueue<HiderCommand>;

Result<void> apply_visibility(platform::CursorVisibility& surface, bool visible)
{
    return surface.set_cursor_state(visible ? platform::CursorState::Visible : platform::CursorState::Hidden);
}

void run_cursor_hider_thread(std::shared_ptr<CommandQueue> commands,
    std::shared_ptr<std::promise<Result<void>>> ready, CursorHiderBackend backend,
    std::chrono::milliseconds pass)
{
    auto surface = backend.open_surface();
    if (!surface) {
        ready->set_value(fail(std::move(surface.error())));
        return;
    }
    ready->set_value({});
    for (;;) {
        auto command = commands->receive_for(pass);
        if (command) {
            auto applied = apply_visibility(**surface, command->visible);
            // A hide that fails half-way is undone.
            if (!applied && !command->visible) (void)apply_visibility(**surface, true);
            command->ack->set_value(std::move(applied));
        } else if (commands->closed()) {
            break;
        }
        if (auto refreshed = (*surface)->refresh(); !refreshed)
            VELMORA_WARN(log_targets::input, "cursor hider refresh failed: {}", refreshed.error());
    }
    if (auto shown = apply_visibility(**surface, true); !shown)
        VELMORA_WARN(
            log_targets::input, "the cursor could not be shown as the cursor hider ended: {}", shown.error());
}

} // namespace

struct CursorHider::Shared {
    CursorHiderBackend backend;
    CursorHiderConfig config;
    std::atomic<bool> visible_requested { true };
    std::mutex controller;
    std::shared_ptr<CommandQueue> commands; // under controller
    std::once_flag registered;
    std::optional<Error> register_failure;
};

CursorHider::CursorHider(CursorHiderBackend backend, CursorHiderConfig config)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->backend = std::move(backend);
    m_shared->config = config;
}

CursorHider::~CursorHider()
{
    reset_cursor_hider();
}

void CursorHider::reset_cursor_hider()
{
    std::shared_ptr<CommandQueue> commands;
    {
        std::lock_guard lock(m_shared->controller);
        commands = std::exchange(m_shared->commands, nullptr);
    }
    if (commands) commands->close();
}

bool CursorHider::thread_running() const
{
    std::lock_guard lock(m_shared->controller);
    return m_shared->commands != nullptr;
}

void CursorHider::set_cursor_visible(bool visible)
{
    Shared& shared = *m_shared;
    const bool old = shared.visible_requested.exchange(visible, std::memory_order_acq_rel);
    if (old == visible) return;

    auto attempt = [&]() -> Result<void> {
        std::shared_ptr<CommandQueue> commands;
        {
            std::lock_guard lock(shared.controller);
            if (!shared.commands) {
                std::call_once(shared.registered, [&] {
                    if (!shared.backend.register_once) return;
                    if (auto registered = shared.backend.register_once(); !registered)
                        shared.register_failure = std::move(registered.error());
                });
                if (shared.register_failure) return fail(Error(*shared.register_failure));
                auto queue = std::make_shared<CommandQueue>();
                auto ready = std::make_shared<std::promise<Result<void>>>();
                auto became_ready = ready->get_future();
                auto thread = async::ProgramThread::start(
                    "cursor-hider", [queue, ready, backend = shared.backend, pass = shared.config.pass] {
                        run_cursor_hider_thread(queue, ready, backend, pass);
                    });
                if (!thread)
                    return fail(
                        Error::wrap("could not start cursor hider thread", std::move(thread.error())));
                thread->detach();
                if (became_ready.wait_for(shared.config.ready_wait) != std::future_status::ready) {
                    queue->close();
                    return fail("cursor hider thread did not become ready");
                }
                VELMORA_TRY(became_ready.get());
                shared.commands = queue;
            }
            commands = shared.commands;
        }
        auto ack = std::make_shared<std::promise<Result<void>>>();
        auto acknowledged = ack->get_future();
        if (!commands->send(HiderCommand { visible, ack })) {
            reset_cursor_hider();
            return fail("cursor hider thread stopped unexpectedly");
        }
        if (acknowledged.wait_for(shared.config.ack_wait) != std::future_status::ready) {
            reset_cursor_hider();
            return fail("cursor hider thread did not acknowledge the transition");
        }
        return acknowledged.get();
    };
    if (auto done = attempt(); !done) {
        shared.visible_requested.store(old, std::memory_order_release);
        VELMORA_WARN(log_targets::input, "{}{}", cursor_transition_failed_log, done.error());
    }
}

Result<void> CursorHider::set_cursor_state(platform::CursorState state)
{
    set_cursor_visible(state == platform::CursorState::Visible);
    return {};
}

platform::CursorState CursorHider::cursor_state() const
{
    return m_shared->visible_requested.load(std::memory_order_acquire) ? platform::CursorState::Visible
                                                                       : platform::CursorState::Hidden;
}

} // namespace velmora::input
