#include "input/capture/hook_routing.hpp"

#include "base/log.hpp"
#include "base/stage_trace.hpp"
#include "input/capture/desktop_geometry.hpp"
#include "input/capture/qa_trace.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input/inject/remote_pointer_echoes.hpp"
#include "input/keys/held_input.hpp"
#include "input/routing/routing_queries.hpp"
#include "model/input/traced_input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>
#include <utility>

namespace velmora::input {
namespace {

using model::ScreenEdge;

constexpr double warp_tolerance = 1.0;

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

std::string_view origin_text(evtap::EventOrigin origin)
{
    switch (origin) {
    case evtap::EventOrigin::Physical:
        return "a hand's";
    case evtap::EventOrigin::OwnInjection:
        return "this program's own";
    case evtap::EventOrigin::Unknown:
        break;
    }
    return "of unknown origin";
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

// What a key or button release lets go of.
std::optional<HeldInput> released_input(const evtap::HookEvent& event)
{
    if (const auto* key_up = std::get_if<evtap::KeyUp>(&event.kind)) return HeldInput { key_up->key };
    if (const auto* button_up = std::get_if<evtap::ButtonUp>(&event.kind))
        return HeldInput { button_up->button };
    return std::nullopt;
}

// The person's release of what was pressed here for them, queued behind that press; false when
// the worker stopped. Called with the routing state locked.
bool release_persons_input_at_home(
    InputRoutingState& state, InputService& input, const evtap::HookEvent& event)
{
    if (event.origin == evtap::EventOrigin::OwnInjection) return true;
    const auto released = released_input(event);
    return !released || release_pressed_at_home(state, input, *released);
}

// A release that passes as an echo still lets go on this desktop: a key the person held when
// input came home and let go inside an injection's echo window must not stay held here, or the
// next crossing would press it on the neighbour. False when the worker stopped.
bool forget_released_while_home(CaptureChannels& channels, InputService& input, const evtap::HookEvent& event)
{
    const auto released = released_input(event);
    if (!released) return true;
    std::lock_guard lock(channels.routing.mutex);
    auto& state = channels.routing.state;
    if (state.input_is_local()) forget_held_input(state.held_inputs, *released);
    return release_persons_input_at_home(state, input, event);
}

// An injected move seen while remote pointer input is being injected here. Where the backend
// knows its own events, only a remote pointer move counts, not a cursor transition's; where it
// cannot tell whose an injected move is, the move is taken from the record as well.
void note_injected_move_echo(InputService& input, const evtap::HookEvent& event)
{
    const auto* move = std::get_if<evtap::Move>(&event.kind);
    if (!move) return;
    const bool remote_move = input.pointer_echoes().seen_own(model::PixelPosition { move->x, move->y });
    if (stage_trace::recorder() != nullptr)
        VELMORA_INFO(log_targets::input, "routing judged a move to ({}, {}) {}: {}; {}", move->x, move->y,
            origin_text(event.origin), remote_move ? "a remote pointer move" : "no remote pointer move",
            input.pointer_echoes().describe());
    if (event.origin == evtap::EventOrigin::OwnInjection && !remote_move) return;
    input.echoes().remote_move_echoed();
}

bool at_warp_target(const InputRoutingState& state, const evtap::Move& move)
{
    return std::abs(move.x - state.warp_target.x) <= warp_tolerance
        && std::abs(move.y - state.warp_target.y) <= warp_tolerance;
}

// A hook that knows this program's own moves sees the warp itself: every move it reads after
// that one the person made on the warped pointer, whether or not the injection worker has
// finished the rest of the transition yet.
void drop_warp_seen_done(CaptureChannels& channels, const evtap::HookEvent& event)
{
    const auto* move = std::get_if<evtap::Move>(&event.kind);
    if (!move) return;
    std::lock_guard lock(channels.routing.mutex);
    auto& state = channels.routing.state;
    if (state.pending_warp && at_warp_target(state, *move)) state.pending_warp.reset();
}

// Step one: the pending warp and the echo windows.
std::optional<HookAnswer> echo_answer(const core::InputView& core, InputService& input,
    CaptureChannels& channels, const evtap::HookEvent& event)
{
    const InputConfig& config = input.config();
    // Known for this program's own injection however late it came: nothing to route.
    if (event.origin == evtap::EventOrigin::OwnInjection) {
        note_injected_move_echo(input, event);
        drop_warp_seen_done(channels, event);
        return HookAnswer::Pass;
    }
    // Known for the person's: no echo window makes it pass, however soon after an injection.
    const bool by_time = event.origin == evtap::EventOrigin::Unknown;
    // An injected move of unknown maker, in its window or late, is taken from the record: a
    // remote move left there would keep every later hand's move from taking the pointer back.
    if (by_time && std::holds_alternative<evtap::Move>(event.kind)
        && !input.echoes().within_window(core.clock(), EchoKind::Moves)) {
        const auto& move = std::get<evtap::Move>(event.kind);
        (void)input.pointer_echoes().seen_own(model::PixelPosition { move.x, move.y });
    }
    if (const auto* move = std::get_if<evtap::Move>(&event.kind)) {
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        if (state.pending_warp) {
            const bool expired = core.clock().now() - state.warp_made_at >= config.warp_expiry;
            if (state.pending_warp->done.load(std::memory_order_acquire) || expired) {
                state.pending_warp.reset();
            } else {
                const bool echo = by_time && input.echoes().within_window(core.clock(), EchoKind::Moves);
                return echo && at_warp_target(state, *move) ? HookAnswer::Pass : HookAnswer::Swallow;
            }
        }
    }
    if (by_time && input.echoes().within_window(core.clock(), echo_kind_of(event.kind))) {
        note_injected_move_echo(input, event);
        if (!forget_released_while_home(channels, input, event))
            core.set_notice(std::string(injection_stopped_text));
        return HookAnswer::Pass;
    }
    return std::nullopt;
}

} // namespace

std::optional<model::PixelPosition> reclaim_input_from(InputRoutingState& state, const std::string& expected)
{
    if (state.input_is_local() || state.target_device_id != expected) return std::nullopt;
    take_input_home(state);
    return state.pointer;
}

model::NormalPoint entry_position(ScreenEdge edge, double entry)
{
    switch (edge) {
    case ScreenEdge::Right:
        return { 0.015, entry };
    case ScreenEdge::Left:
        return { 0.985, entry };
    case ScreenEdge::Bottom:
        return { entry, 0.015 };
    default:
        return { entry, 0.985 };
    }
}

std::optional<EdgeHit> local_edge_hit(const model::DesktopRect& d, model::PixelPosition previous,
    model::PixelPosition next, model::NormalPoint position)
{
    if (next.x < previous.x && next.x <= d.left + 1) return EdgeHit { ScreenEdge::Left, position.y };
    if (next.x > previous.x && next.x >= d.left + d.width - 2)
        return EdgeHit { ScreenEdge::Right, position.y };
    if (next.y < previous.y && next.y <= d.top + 1) return EdgeHit { ScreenEdge::Top, position.x };
    if (next.y > previous.y && next.y >= d.top + d.height - 2)
        return EdgeHit { ScreenEdge::Bottom, position.x };
    return std::nullopt;
}

std::optional<NeighbourHit> neighbor_across_edge(const core::InputView& core,
    const core::PresenceView& presence, const core::RoutingView& view, std::string_view from, ScreenEdge edge,
    double along)
{
    if (!view.in_group) return std::nullopt;
    const RoutingEligibility eligible = [&](const model::LayoutNode& node) {
        if (node.deviceId == view.own_id) return true;
        const core::MemberState member = presence.member_state(node.deviceId);
        return !member.offline() && !core::sharing_counts_as_paused(member, core.permissions_complete());
    };
    // The published view is immutable, so its layout is keyed by identity; a view replaced since
    // the caller loaded it is asked about by its entries.
    const auto published = core.routing_view();
    auto crossing = published.get() == &view
        ? map_across_edge(PublishedLayout(published, &published->layout), from, edge, along, eligible)
        : map_across_edge(view.layout, from, edge, along, eligible);
    if (!crossing) return std::nullopt;
    return NeighbourHit { std::move(crossing->device_id), crossing->position };
}

std::optional<model::NormalRect> display_rect_at(
    const core::RoutingView& view, std::string_view device_id, model::NormalPoint point)
{
    const auto node = std::find_if(view.layout.begin(), view.layout.end(),
        [&](const model::LayoutNode& entry) { return entry.deviceId == device_id; });
    if (node == view.layout.end() || node->displays.empty()) return std::nullopt;
    const auto& displays = node->displays;

    // Columns by offsetX, rows by offsetY, each as wide or tall as its largest display.
    std::map<std::int64_t, double> columns, rows;
    for (const auto& display : displays) {
        auto& column = columns[display.offsetX];
        column = std::max(column, std::max(static_cast<double>(display.width), 1.0));
        auto& row = rows[display.offsetY];
        row = std::max(row, std::max(static_cast<double>(display.height), 1.0));
    }
    std::map<std::int64_t, double> column_start, row_start;
    double total_width = 0.0, total_height = 0.0;
    for (const auto& [offset, width] : columns) {
        column_start[offset] = total_width;
        total_width += width;
    }
    for (const auto& [offset, height] : rows) {
        row_start[offset] = total_height;
        total_height += height;
    }

    std::optional<model::NormalRect> nearest;
    double nearest_distance = std::numeric_limits<double>::infinity();
    for (const auto& display : displays) {
        const model::NormalRect rect { column_start[display.offsetX] / total_width,
            row_start[display.offsetY] / total_height,
            std::max(static_cast<double>(display.width), 1.0) / total_width,
            std::max(static_cast<double>(display.height), 1.0) / total_height };
        if (rect.left <= point.x && point.x < rect.left + rect.width && rect.top <= point.y
            && point.y < rect.top + rect.height)
            return rect;
        const double dx = std::max({ rect.left - point.x, 0.0, point.x - (rect.left + rect.width) });
        const double dy = std::max({ rect.top - point.y, 0.0, point.y - (rect.top + rect.height) });
        const double distance = dx * dx + dy * dy;
        if (distance < nearest_distance) {
            nearest_distance = distance;
            nearest = rect;
        }
    }
    return nearest;
}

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

void return_input_after_send_failure(const core::InputView& core, InputService& input,
    CaptureChannels& channels, const std::string& target, std::string_view error)
{
    const auto view = core.routing_view();
    CursorTransition transition;
    bool queued = true;
    std::uint64_t crossing = 0;
    {
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        if (view) follow_local_device_id(state, view->own_id);
        if (!reclaim_input_from(state, target)) return;
        // The user still holds these: this computer's desktop has to see them down. Queued
        // before the unlock, so that the release of one the hooks see next lands behind it.
        std::vector<model::RemoteInput> presses;
        for (const auto& entry : state.held_inputs) {
            if (!is_transferable(entry)) continue;
            if (const auto* key = std::get_if<model::Key>(&entry))
                presses.emplace_back(model::KeyInput { *key, true });
            else
                presses.emplace_back(model::ButtonInput { std::get<model::Button>(entry), true });
        }
        queued = queue_carried_home(state, input, std::move(presses));
        transition = home_transition(state);
        crossing = state.crossing;
    }
    std::string name = "the other computer";
    if (view) {
        for (const auto& member : view->members)
            if (member.id == target && !member.name.empty()) name = member.name;
    }
    core.set_notice(fmt::format("{}{} could not be reached ({})", input_returned_prefix, name, error));
    release_swallowing_when_home(input.backend(), crossing);
    if (!queued) core.set_notice(std::string(injection_stopped_text));
    input.post_cursor_transition(std::move(transition));
}

} // namespace velmora::input
