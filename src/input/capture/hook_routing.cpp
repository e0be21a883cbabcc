#include "input/capture/hook_routing.hpp"

#include "base/log.hpp"
#include "base/stage_trace.hpp"
#include "input/capture/desktop_geometry.hpp"
#include "input/capture/edge_crossing.hpp"
#include "input/capture/qa_trace.hpp"
#include "input/capture/return_home.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input/inject/echo_filter.hpp"
#include "input/inject/remote_pointer_echoes.hpp"
#include "input/keys/held_input.hpp"
#include "model/input/traced_input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>
#include <utility>

namespace velmora::input {
namespace {

using model::ScreenEdge;

// What a routing decision does once the routing state is unlocked: nothing here waits while
// the lock is held. Input carried to this desktop alone is queued before the unlock.
struct Effects {
    std::vector<model::RemoteInput> local_inputs;
    std::vector<CursorTransition> transitions;
    std::vector<std::string> info_logs;
    std::optional<std::string> screenshot_log;
};

// Why input is kept on this computer, whatever the target says.
enum class Block : std::uint8_t { None, InputOff, SharingPaused, NotInGroup };

Block block_of(const core::InputView& core, const core::RoutingView& view)
{
    if (!view.input_enabled) return Block::InputOff;
    if (!core.permissions_complete() || view.sharing_paused) return Block::SharingPaused;
    if (!view.in_group) return Block::NotInGroup;
    return Block::None;
}

// One event's routing while the routing state is locked.
struct RouteContext {
    const core::InputView& core;
    const core::PresenceView& presence;
    InputService& input;
    CaptureChannels& channels;
    const core::RoutingView& view;
    const LocalDesktop& desktop;
    Block block = Block::None;
    InputRoutingState& state;
    Effects& effects;
};

void run_effects(InputService& input_service, Effects& effects)
{
    for (const auto& line : effects.info_logs)
        VELMORA_INFO(log_targets::input, "{}", line);
    if (effects.screenshot_log) {
        VELMORA_INFO(log_targets::input, "{}", *effects.screenshot_log);
        append_qa_screenshot_trace(*effects.screenshot_log);
    }
    for (auto& transition : effects.transitions)
        input_service.post_cursor_transition(std::move(transition));
}

void bring_held_input_home(RouteContext& ctx, const std::string& old_target)
{
    auto local = carry_held_input(ctx.view, ctx.input.backend().platform(), ctx.channels.discrete,
        ctx.state.held_inputs, old_target, ctx.state.local_device_id);
    std::move(local.begin(), local.end(), std::back_inserter(ctx.effects.local_inputs));
    ctx.effects.transitions.push_back(home_transition(ctx.state));
}

std::string_view block_reason(bool target_paused, Block block)
{
    if (target_paused) return "the remote computer paused sharing or lacks permissions";
    if (block == Block::InputOff) return "input sharing is turned off";
    if (block == Block::NotInGroup) return "this computer is not in a group";
    return "sharing is paused or permissions are missing on this computer";
}

model::NormalPoint clamped_unit(model::NormalPoint position)
{
    return { unit_fraction(position.x), unit_fraction(position.y) };
}

void publish_lease_cursor(RouteContext& ctx)
{
    const core::RoutingView& view = ctx.view;
    const InputRoutingState& state = ctx.state;
    const auto lease_id = ctx.core.lease_viewing(view.own_id, state.target_device_id);
    if (!lease_id) return;
    model::NormalPoint p = clamped_unit(state.position);
    if (const auto rect = display_rect_at(view, state.target_device_id, state.position)) {
        constexpr double smallest = 0x1p-52;
        p = { unit_fraction((p.x - rect->left) / std::max(rect->width, smallest)),
            unit_fraction((p.y - rect->top) / std::max(rect->height, smallest)) };
    }
    ctx.channels.lease_cursor.publish(LeaseCursor { *lease_id, p.x, p.y, true });
}

void publish_pointer(CaptureChannels& channels, InputRoutingState& state)
{
    const model::NormalPoint p = clamped_unit(state.position);
    channels.pointer.publish(PointerTarget { state.target_handle(), model::PointerInput { p.x, p.y } });
}

// Moves input to `hit` (possibly this computer), entering just inside the edge opposite `crossed`.
void switch_input_target(RouteContext& ctx, const NeighbourHit& hit, ScreenEdge crossed)
{
    InputRoutingState& state = ctx.state;
    const std::string old_target = state.target_device_id;
    auto local = carry_held_input(ctx.view, ctx.input.backend().platform(), ctx.channels.discrete,
        state.held_inputs, old_target, hit.device_id);
    std::move(local.begin(), local.end(), std::back_inserter(ctx.effects.local_inputs));
    state.target_device_id = hit.device_id;
    ++state.crossing;
    state.position = entry_position(crossed, hit.entry);

    CursorTransition transition;
    transition.target_device_id = hit.device_id;
    if (!state.input_is_local()) {
        state.pending_warp.reset();
        state.pointer = desktop_centre(state.desktop);
        // A desktop whose input is held keeps the pointer at its own anchor; a move injected
        // there would reach the hooks mixed with the person's moves on the held pointer.
        if (ctx.input.backend().swallow_model() == evtap::SwallowModel::PerEvent)
            transition.cursor = state.pointer;
        transition.show_cursor = false;
        transition.propose_video = ctx.view.remote_view_enabled;
    } else {
        const model::PixelPosition pixel = clamp_to_monitor(
            pixel_on_desktop(state.desktop, state.position.x, state.position.y), ctx.desktop.monitors);
        state.pointer = pixel;
        state.pending_warp = std::make_shared<CursorWarp>();
        state.warp_target = pixel;
        state.warp_made_at = ctx.core.clock().now();
        transition.cursor = pixel;
        transition.warp = state.pending_warp;
        transition.show_cursor = true;
    }
    ctx.effects.transitions.push_back(std::move(transition));
}

HookAnswer route_remote_move(RouteContext& ctx, evtap::Move move)
{
    InputRoutingState& state = ctx.state;
    const auto& config = ctx.input.config();
    const model::PixelPosition centre = desktop_centre(state.desktop);
    const auto cursor = ctx.input.backend().cursor_position();
    const model::PixelPosition from = cursor ? model::PixelPosition { cursor->x, cursor->y } : centre;
    model::NormalPoint delta { (move.x - from.x) / std::max(state.desktop.width, 1.0) * config.pointer_gain,
        (move.y - from.y) / std::max(state.desktop.height, 1.0) * config.pointer_gain };
    if (!std::isfinite(delta.x)) delta.x = 0.0;
    if (!std::isfinite(delta.y)) delta.y = 0.0;
    if (const auto rect = display_rect_at(ctx.view, state.target_device_id, state.position)) {
        delta.x *= rect->width;
        delta.y *= rect->height;
    }
    state.position.x += delta.x;
    state.position.y += delta.y;

    std::optional<EdgeHit> edge;
    if (state.position.x < 0.0)
        edge = EdgeHit { ScreenEdge::Left, state.position.y };
    else if (state.position.x > 1.0)
        edge = EdgeHit { ScreenEdge::Right, state.position.y };
    else if (state.position.y < 0.0)
        edge = EdgeHit { ScreenEdge::Top, state.position.x };
    else if (state.position.y > 1.0)
        edge = EdgeHit { ScreenEdge::Bottom, state.position.x };
    if (edge) {
        const auto hit = neighbor_across_edge(
            ctx.core, ctx.presence, ctx.view, state.target_device_id, edge->edge, edge->along);
        if (hit)
            switch_input_target(ctx, *hit, edge->edge);
        else
            state.position = clamped_unit(state.position);
    }
    if (!state.input_is_local()) {
        publish_pointer(ctx.channels, state);
        publish_lease_cursor(ctx);
    }
    return HookAnswer::Swallow;
}

HookAnswer route_local_move(RouteContext& ctx, evtap::Move move)
{
    InputRoutingState& state = ctx.state;
    const core::RoutingView& view = ctx.view;
    const model::PixelPosition previous = state.pointer;
    state.pointer = { move.x, move.y };
    const model::DesktopRect& d = state.desktop;
    state.position
        = { unit_fraction((move.x - d.left) / d.width), unit_fraction((move.y - d.top) / d.height) };
    const auto edge = local_edge_hit(d, previous, state.pointer, state.position);
    if (!edge) return HookAnswer::Pass;
    const auto hit = neighbor_across_edge(ctx.core, ctx.presence, view, view.own_id, edge->edge, edge->along);
    if (!hit || hit->device_id == view.own_id) return HookAnswer::Pass;

    // Where the desktop cannot be told to drop single events, input leaves only once it is held.
    auto& backend = ctx.input.backend();
    if (backend.swallow_model() == evtap::SwallowModel::WhileSwallowing) {
        // The grab belongs to the crossing made just below.
        if (auto held = backend.set_swallowing(evtap::Swallowing::On, state.crossing + 1); !held) {
            VELMORA_WARN(log_targets::input, "input stays on this computer: {}", held.error());
            return HookAnswer::Pass;
        }
    }
    switch_input_target(ctx, *hit, edge->edge);
    publish_pointer(ctx.channels, state);
    publish_lease_cursor(ctx);
    return HookAnswer::Swallow;
}

void route_remote_key(RouteContext& ctx, model::Key key, bool down)
{
    InputRoutingState& state = ctx.state;
    const auto target_platform = platform_of(ctx.view, state.target_device_id);
    auto forwarded = forward_key_while_remote(
        ctx.input.backend().platform(), target_platform, key, down, state.held_inputs, state.suppressed_keys);
    for (auto& input : forwarded.send) {
        model::trace_key(stage_trace::Point::Routed, input);
        ctx.channels.discrete.send(ForwardedInput { state.target_handle(), std::move(input) });
    }
    if (forwarded.screenshot)
        ctx.effects.screenshot_log
            = "forwarded native screenshot selection shortcut to " + state.target_device_id;
}

// Behind the stage trace's switch: how a move that may take the pointer back was judged.
void trace_hand_move(const RouteContext& ctx, const evtap::Move& move, bool older_than_remote)
{
    if (stage_trace::recorder() == nullptr) return;
    const EchoHandoffs& echoes = ctx.input.echoes();
    const std::string_view order = older_than_remote
        ? "older than a remote move on its way, it takes nothing back"
        : "after every remote move";
    const std::string_view arrived = echoes.remote_pointer_seen() ? "arrived" : "none since the last reclaim";
    const std::string_view echoed = echoes.remote_move_seen() ? "seen" : "not seen yet";
    VELMORA_INFO(log_targets::input,
        "routing judged a move to ({}, {}) a hand's: {}; remote pointer input {}, its moves {}; {}", move.x,
        move.y, order, arrived, echoed, ctx.input.pointer_echoes().describe());
}

HookAnswer route_locked(RouteContext& ctx, const evtap::HookEvent& event)
{
    const core::InputView& core = ctx.core;
    const core::RoutingView& view = ctx.view;
    InputRoutingState& state = ctx.state;
    Effects& effects = ctx.effects;
    follow_local_device_id(state, view.own_id);

    // How the target stands, asked once for the event: until it returns, the event either
    // brings input home or keeps this target.
    std::optional<core::MemberState> target;
    if (!state.input_is_local()) target = ctx.presence.member_state(state.target_device_id);

    // Blocked sharing or a paused target: input comes home and the event passes.
    const bool target_paused = target && core::sharing_counts_as_paused(*target, core.permissions_complete());
    if (ctx.block != Block::None || target_paused) {
        if (!state.input_is_local()) {
            effects.info_logs.push_back(
                "input returned to this computer: " + std::string(block_reason(target_paused, ctx.block)));
        }
        const std::string old_target = state.target_device_id;
        if (reclaim_input_from(state, old_target)) bring_held_input_home(ctx, old_target);
        state.held_inputs.clear();
        state.suppressed_keys.clear();
        return HookAnswer::Pass;
    }

    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, evtap::KeyDown>)
                remember_held_input(state.held_inputs, HeldInput { kind.key });
            else if constexpr (std::is_same_v<Kind, evtap::KeyUp>)
                forget_held_input(state.held_inputs, HeldInput { kind.key });
            else if constexpr (std::is_same_v<Kind, evtap::ButtonDown>)
                remember_held_input(state.held_inputs, HeldInput { kind.button });
            else if constexpr (std::is_same_v<Kind, evtap::ButtonUp>)
                forget_held_input(state.held_inputs, HeldInput { kind.button });
        },
        event.kind);

    if (const auto* move = std::get_if<evtap::Move>(&event.kind)) {
        const std::string old_target = state.target_device_id;
        const model::DesktopRect& rect = ctx.desktop.rect;
        switch (refresh_desktop_bounds(state, rect, model::PixelPosition { move->x, move->y })) {
        case BoundsRefresh::Reclaimed:
            take_input_home(state);
            bring_held_input_home(ctx, old_target);
            effects.info_logs.emplace_back(
                "display topology changed while input was remote; reclaimed this computer");
            return HookAnswer::Swallow;
        case BoundsRefresh::Refreshed:
            effects.info_logs.push_back(
                fmt::format("pointer routing refreshed desktop bounds to ({}, {}, {}, {})", rect.left,
                    rect.top, rect.width, rect.height));
            return HookAnswer::Pass;
        case BoundsRefresh::Unchanged:
            break;
        }
        // Only after the hook has seen an injected move: a hand's move queued before the first
        // injection (read late, under load) did not come after the remote input. Nor does a
        // hand's move the hook reads while a remote move is still on its way through the
        // server: that move lands after it, and the hand's move takes nothing back.
        const EchoStanding standing = ctx.input.pointer_echoes().standing();
        const bool older_than_remote
            = event.origin == evtap::EventOrigin::Physical && standing.on_the_way > 0;
        trace_hand_move(ctx, *move, older_than_remote);
        if (!older_than_remote && ctx.input.echoes().take_back_after_echo()) {
            state.target_device_id = state.local_device_id;
            ++state.crossing;
            state.position = { 0.5, 0.5 };
            state.pointer = desktop_centre(state.desktop);
            state.pending_warp.reset();
            bring_held_input_home(ctx, old_target);
            // A remote move injected before this transition's cursor move, and not yet seen
            // here, came after the hand's move: the worker then leaves the cursor move out.
            if (event.origin == evtap::EventOrigin::Physical)
                effects.transitions.back().unless_remote_moves_after = standing.seen;
            effects.info_logs.emplace_back("physical pointer input reclaimed this computer at screen center");
            return HookAnswer::Swallow;
        }
    }

    if (!state.input_is_local() && target && target->offline()) {
        effects.info_logs.emplace_back(
            "input returned to this computer: the remote computer is not reachable on "
            "the local network or the relay");
        const std::string old_target = state.target_device_id;
        take_input_home(state);
        bring_held_input_home(ctx, old_target);
    }

    if (state.input_is_local()) {
        if (const auto* up = std::get_if<evtap::KeyUp>(&event.kind))
            forget_suppressed_key(state.suppressed_keys, up->key);
        if (const auto* move = std::get_if<evtap::Move>(&event.kind)) return route_local_move(ctx, *move);
        return HookAnswer::Pass;
    }

    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            const TargetId& target = state.target_handle();
            if constexpr (std::is_same_v<Kind, evtap::Move>)
                route_remote_move(ctx, kind);
            else if constexpr (std::is_same_v<Kind,
                                   evtap::ButtonDown> || std::is_same_v<Kind, evtap::ButtonUp>)
                ctx.channels.discrete.send(ForwardedInput {
                    target, model::ButtonInput { kind.button, std::is_same_v<Kind, evtap::ButtonDown> } });
            else if constexpr (std::is_same_v<Kind, evtap::Wheel>)
                ctx.channels.discrete.send(
                    ForwardedInput { target, model::WheelInput { kind.delta_x, kind.delta_y } });
            else
                route_remote_key(ctx, kind.key, std::is_same_v<Kind, evtap::KeyDown>);
        },
        event.kind);
    return HookAnswer::Swallow;
}

} // namespace

HookRouter::HookRouter(core::InputView core, std::shared_ptr<InputService> input,
    std::shared_ptr<const core::PresenceView> presence, std::shared_ptr<CaptureChannels> channels)
    : m_core(core)
    , m_input(std::move(input))
    , m_presence(std::move(presence))
    , m_channels(std::move(channels))
{
}

HookRouter HookRouter::for_install() const
{
    HookRouter installed = *this;
    installed.m_start_notice_pending = std::make_shared<std::atomic<bool>>(true);
    return installed;
}

void HookRouter::start_lease_end_once(const core::RoutingView& view)
{
    const auto lease_id = m_core.lease_viewed_here(view.own_id);
    if (!lease_id) return;
    const auto& end = m_input->leases().end_lease_on_physical_input;
    if (!end) return;
    {
        std::lock_guard lock(m_lease_end->mutex);
        if (m_lease_end->started == *lease_id) return;
        m_lease_end->started = *lease_id;
    }
    if (auto handle = m_input->core_handle()) end(handle);
}

std::optional<evtap::HookEvent> HookRouter::operator()(evtap::HookEvent event)
{
    const auto started = m_core.clock().now();
    if (auto* trace = stage_trace::recorder()) {
        if (const auto* down = std::get_if<evtap::KeyDown>(&event.kind))
            trace->note(stage_trace::Point::HookRead, model::stage_trace_key(down->key), true);
        else if (const auto* up = std::get_if<evtap::KeyUp>(&event.kind))
            trace->note(stage_trace::Point::HookRead, model::stage_trace_key(up->key), false);
    }
    if (m_start_notice_pending->exchange(false, std::memory_order_acq_rel))
        m_core.clear_notice_with_prefix(hook_start_notice_clear);
    std::optional<evtap::HookEvent> answer;
    if (route(event) == HookAnswer::Pass) answer = std::move(event);
    const auto elapsed = m_core.clock().now() - started;
    if (elapsed >= m_input->config().slow_callback) {
        VELMORA_WARN(log_targets::input, "input hook callback took {}ms",
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    return answer;
}

HookAnswer HookRouter::route(const evtap::HookEvent& event)
{
    if (!m_presence) return HookAnswer::Pass;
    CaptureChannels& channels = *m_channels;
    if (const auto echo = echo_answer(m_core, *m_input, channels, event)) return *echo;

    const auto view = m_core.routing_view();
    if (!view) return HookAnswer::Pass;
    start_lease_end_once(*view);

    auto desktop = channels.local_desktop.load();
    if (!desktop) desktop = std::make_shared<const LocalDesktop>();

    Effects effects;
    HookAnswer answer = HookAnswer::Pass;
    bool local = true;
    bool queued = true;
    std::uint64_t crossing = 0;
    {
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        RouteContext ctx { m_core, *m_presence, *m_input, channels, *view, *desktop, block_of(m_core, *view),
            state, effects };
        answer = route_locked(ctx, event);
        // Behind what this event carried home: a release that came home with it is let go.
        queued = queue_carried_home(state, *m_input, std::exchange(effects.local_inputs, {}));
        queued = release_persons_input_at_home(state, *m_input, event) && queued;
        local = state.input_is_local();
        crossing = state.crossing;
    }
    if (local) release_swallowing_when_home(m_input->backend(), crossing);
    if (!queued) m_core.set_notice(std::string(injection_stopped_text));
    run_effects(*m_input, effects);
    return answer;
}

} // namespace velmora::input
