#pragma once
// The tests' network port: every call the core makes of it is written to a log, and each send is
// answered as the test says: at once and with success, by another port (a real network) it hands
// the call on to, or by a function of the test's own. Fan-out and group broadcasts can reach
// the members the way the network does, one member send each.

#include "base/async/join_set.hpp"
#include "base/clock.hpp"
#include "core/ports/network_port.hpp"
#include "model/record.hpp"
#include "protocol/wire/group_messages.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/this_coro.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// The calls of several ports, one line each, in the order they were made.
class PortLog {
public:
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::size_t count(std::string_view call) const
    {
        auto all = calls();
        return static_cast<std::size_t>(std::ranges::count(all, std::string(call)));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The group a spread fan-out or broadcast reaches, as a core holds it now
// (tests/core/support/core_spread_group.hpp reads it from a started core).
class SpreadGroup {
public:
    virtual ~SpreadGroup() = default;
    virtual std::vector<std::string> other_member_ids() const = 0;
    // The syncs of `package` (of the group as it is now when none is named), one per other member.
    virtual std::vector<std::pair<std::string, protocol::GroupSyncMessage>> group_syncs(
        std::optional<protocol::GroupPackage> package) const = 0;
};

class RecordingNetworkPort final : public core::NetworkPort {
public:
    // What the log's lines say.
    enum class Lines {
        // Every call; a send is named by its member or peer: "send_to_member <id>".
        ByTarget,
        // Sends, fan-out and broadcasts only; a send named by its kind: "send_one_shot GroupSync".
        ByKind,
        // Every call as with ByTarget, but a GroupSync as "GroupSync <member> <revision>" and a
        // revoked lease as "LeaseRevoked <lease>: <reason>".
        ByMessage,
    };
    // How a fan-out or a group broadcast reaches the members.
    enum class Spread {
        // Recorded, then handed on to the inner port if there is one.
        Recorded,
        // One member send to each other member of the attached group, all at once; a
        // broadcast sends the group as it is now when it names none. The member sends of a
        // broadcast are recorded, those of a fan-out are not.
        MemberSends,
    };
    using MemberSend = std::function<async::Task<Result<void>>(std::string, protocol::WireMessage)>;
    using OneShot = std::function<async::Task<Result<void>>(core::LanPeer, protocol::WireMessage)>;

    struct Options {
        std::shared_ptr<PortLog> log = std::make_shared<PortLog>();
        Lines lines = Lines::ByTarget;
        Spread fan_out = Spread::Recorded;
        Spread broadcast = Spread::Recorded;
        // Every call goes on to this port after it is recorded, unless a function below answers it.
        std::shared_ptr<core::NetworkPort> inner;
        MemberSend send_to_member;
        OneShot send_one_shot;
        // The clock that dates each member send (Send::at); none: the sends carry no time.
        const MonotonicClock* clock = nullptr;
    };

    struct Send {
        std::string member;
        protocol::WireMessageKind kind;
        MonotonicClock::time_point at;
    };

    RecordingNetworkPort()
        : RecordingNetworkPort(Options {})
    {
    }
    explicit RecordingNetworkPort(Options options)
        : m_options(std::move(options))
    {
    }

    // The group a spread fan-out or broadcast reaches; set right after the core's start.
    void attach(std::shared_ptr<const SpreadGroup> group)
    {
        std::lock_guard lock(m_mutex);
        m_group = std::move(group);
    }

    async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message) override
    {
        record_send(member_id, message);
        if (m_options.send_to_member)
            co_return co_await m_options.send_to_member(std::move(member_id), std::move(message));
        if (m_options.inner)
            co_return co_await m_options.inner->send_to_member(std::move(member_id), std::move(message));
        co_return Result<void> {};
    }
    async::Task<Result<void>> send_one_shot(core::LanPeer peer, protocol::WireMessage message) override
    {
        write("send_one_shot", peer.id, message);
        ++m_one_shots_running;
        Result<void> sent;
        if (m_options.send_one_shot)
            sent = co_await m_options.send_one_shot(std::move(peer), std::move(message));
        else if (m_options.inner)
            sent = co_await m_options.inner->send_one_shot(std::move(peer), std::move(message));
        --m_one_shots_running;
        co_return sent;
    }
    async::Task<void> fan_out_message(protocol::WireMessage message) override
    {
        write("fan_out_message", {}, message);
        if (m_options.fan_out == Spread::MemberSends) {
            auto group = attached();
            if (!group) co_return;
            std::vector<async::Task<Result<void>>> sends;
            for (const std::string& id : group->other_member_ids())
                sends.push_back(unrecorded_send(id, message));
            co_await all_of(std::move(sends));
        } else if (m_options.inner) {
            co_await m_options.inner->fan_out_message(std::move(message));
        }
    }
    async::Task<void> broadcast_group(std::optional<protocol::GroupPackage> package) override
    {
        if (m_options.broadcast == Spread::Recorded) {
            m_options.log->record("broadcast_group");
            if (m_options.inner) co_await m_options.inner->broadcast_group(std::move(package));
            co_return;
        }
        auto group = attached();
        if (!group) co_return;
        std::vector<async::Task<Result<void>>> sends;
        for (auto& [member, sync] : group->group_syncs(std::move(package)))
            sends.push_back(send_to_member(std::move(member), protocol::WireMessage(std::move(sync))));
        co_await all_of(std::move(sends));
    }
    void refresh_discovery() override
    {
        write_plain("refresh_discovery");
        if (m_options.inner) m_options.inner->refresh_discovery();
    }
    void close_peer_link_on_path(std::string member_id, model::ConnectionPath path) override
    {
        write_plain("close_peer_link_on_path " + member_id
            + (path == model::ConnectionPath::Lan          ? " lan"
                    : path == model::ConnectionPath::Relay ? " relay"
                                                           : " other"));
        if (m_options.inner) m_options.inner->close_peer_link_on_path(std::move(member_id), path);
    }
    void stop_discovery() override
    {
        write_plain("stop_discovery");
        if (m_options.inner) m_options.inner->stop_discovery();
    }

    // The log's lines, with those of the other ports that share it.
    std::vector<std::string> calls() const { return m_options.log->calls(); }
    std::size_t count(std::string_view call) const { return m_options.log->count(call); }
    // Every member send, in order.
    std::vector<Send> sends() const
    {
        std::lock_guard lock(m_mutex);
        return m_sends;
    }
    std::vector<MonotonicClock::time_point> sends_to(std::string_view member) const
    {
        std::vector<MonotonicClock::time_point> times;
        for (const auto& send : sends())
            if (send.member == member) times.push_back(send.at);
        return times;
    }
    bool one_shots_done() const { return m_one_shots_running.load() == 0; }

private:
    static std::string kind_name(const protocol::WireMessage& message)
    {
        return std::string(model::enum_name(protocol::wire_message_kind(message)));
    }

    std::shared_ptr<const SpreadGroup> attached() const
    {
        std::lock_guard lock(m_mutex);
        return m_group;
    }

    void record_send(const std::string& member_id, const protocol::WireMessage& message)
    {
        {
            std::lock_guard lock(m_mutex);
            m_sends.push_back({ member_id, protocol::wire_message_kind(message),
                m_options.clock ? m_options.clock->now() : MonotonicClock::time_point {} });
        }
        write("send_to_member", member_id, message);
    }

    void write(std::string_view call, const std::string& target, const protocol::WireMessage& message)
    {
        std::string line(call);
        switch (m_options.lines) {
        case Lines::ByKind:
            line += " " + kind_name(message);
            break;
        case Lines::ByMessage:
            if (const auto* sync = std::get_if<protocol::GroupSyncMessage>(&message)) {
                line = "GroupSync " + target + " " + std::to_string(sync->package.group.revision);
                break;
            }
            if (const auto* revoked = std::get_if<protocol::LeaseRevokedMessage>(&message)) {
                line = "LeaseRevoked " + revoked->lease_id + ": " + revoked->reason;
                break;
            }
            [[fallthrough]];
        case Lines::ByTarget:
            if (!target.empty()) line += " " + target;
            break;
        }
        m_options.log->record(std::move(line));
    }
    void write_plain(std::string line)
    {
        if (m_options.lines != Lines::ByKind) m_options.log->record(std::move(line));
    }

    async::Task<Result<void>> unrecorded_send(std::string member_id, protocol::WireMessage message)
    {
        if (m_options.send_to_member)
            co_return co_await m_options.send_to_member(std::move(member_id), std::move(message));
        if (m_options.inner)
            co_return co_await m_options.inner->send_to_member(std::move(member_id), std::move(message));
        co_return Result<void> {};
    }

    static async::Task<void> all_of(std::vector<async::Task<Result<void>>> sends)
    {
        async::JoinSet<Result<void>> running(co_await boost::asio::this_coro::executor);
        for (auto& send : sends)
            running.spawn(std::move(send));
        co_await running.join_all();
    }

    Options m_options;
    mutable std::mutex m_mutex;
    std::shared_ptr<const SpreadGroup> m_group;
    std::vector<Send> m_sends;
    std::atomic<int> m_one_shots_running { 0 };
};

} // namespace velmora::testing
