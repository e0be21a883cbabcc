#pragma once
// A network port that sends GroupSync the way the network does: the group as it is now, one
// send per other member, all at once, waiting for every send. Each send is logged as
// "GroupSync <member> <revision>"; a member can be made to hang until its send is cancelled.

#include "base/async/join_set.hpp"
#include "base/async/timeout.hpp"
#include "core/core_accessors.hpp"
#include "core/support/recording_ports.hpp"

#include <atomic>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <future>
#include <string>

namespace velmora::testing {

class GroupSyncNetworkPort final : public core::NetworkPort {
public:
    explicit GroupSyncNetworkPort(std::shared_ptr<PortLog> log)
        : m_log(std::move(log))
    {
    }

    // The core whose group broadcast_group reads; set right after the start.
    void attach(core::AppCore& core) { m_core.store(&core); }
    // Sends to `member_id` never end until they are cancelled.
    void hang_sends_to(std::string member_id) { m_hung_member = std::move(member_id); }
    std::future<void> hung_send_started() { return m_started.get_future(); }
    std::future<void> hung_send_cancelled() { return m_cancelled.get_future(); }

    async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message) override
    {
        if (const auto* sync = std::get_if<protocol::GroupSyncMessage>(&message))
            m_log->record("GroupSync " + member_id + " " + std::to_string(sync->package.group.revision));
        else
            m_log->record("send_to_member " + member_id);
        if (member_id == m_hung_member) {
            m_started.set_value();
            try {
                co_await async::sleep_for(std::chrono::hours(24));
            } catch (...) {
                m_cancelled.set_value();
                throw;
            }
        }
        co_return Result<void> {};
    }
    async::Task<Result<void>> send_one_shot(core::LanPeer peer, protocol::WireMessage) override
    {
        m_log->record("send_one_shot " + peer.id);
        co_return Result<void> {};
    }
    async::Task<void> fan_out_message(protocol::WireMessage message) override
    {
        if (const auto* revoked = std::get_if<protocol::LeaseRevokedMessage>(&message))
            m_log->record("LeaseRevoked " + revoked->lease_id + ": " + revoked->reason);
        else
            m_log->record("fan_out_message");
        co_return;
    }
    async::Task<void> broadcast_group(std::optional<protocol::GroupPackage> package) override
    {
        core::AppCore& core = *m_core.load();
        if (!package) package = core::group_package(core);
        if (!package) co_return;
        const std::string own_id = core::device_identity(core).id;
        async::JoinSet<Result<void>> sends(co_await boost::asio::this_coro::executor);
        for (const auto& member : package->group.members) {
            if (member.id == own_id) continue;
            protocol::GroupSyncMessage sync { *package, core::device_identity(core), core.tcp_port(),
                core.udp_port() };
            sends.spawn(send_to_member(member.id, protocol::WireMessage(std::move(sync))));
        }
        co_await sends.join_all();
    }
    void refresh_discovery() override { m_log->record("refresh_discovery"); }
    void stop_discovery() override { }

private:
    std::shared_ptr<PortLog> m_log;
    std::atomic<core::AppCore*> m_core { nullptr };
    std::string m_hung_member;
    std::promise<void> m_started;
    std::promise<void> m_cancelled;
};

} // namespace velmora::testing
