#include "core/ports/inert_ports.hpp"

namespace velmora::core {
namespace {

class InertNetworkPort final : public NetworkPort {
public:
    async::Task<Result<void>> send_to_member(std::string, protocol::WireMessage) override
    {
        co_return fail(not_available_text);
    }
    async::Task<Result<void>> send_one_shot(LanPeer, protocol::WireMessage) override
    {
        co_return fail(not_available_text);
    }
    async::Task<void> fan_out_message(protocol::WireMessage) override { co_return; }
    async::Task<void> broadcast_group(std::optional<protocol::GroupPackage>) override { co_return; }
    void refresh_discovery() override { }
    void stop_discovery() override { }
};

class InertInputPort final : public InputPort {
public:
    void release_remote_held_input() override { }
    void release_sender_session_input(std::string_view, std::string_view) override { }
    void show_cursor() override { }
};

class InertClipboardPort final : public ClipboardPort {
public:
    Result<void> start_watcher() override { return fail(not_available_text); }
    Result<void> apply_clipboard_bundle(protocol::ClipboardBundle, std::string) override
    {
        return fail(not_available_text);
    }
};

class InertVideoPort final : public VideoPort {
public:
    async::Task<void> run_remote_view_stream(model::VideoLease) override { co_return; }
};

class InertRelayPort final : public RelayPort {
public:
    void relay_policy_changed() override { }
};

} // namespace

std::shared_ptr<NetworkPort> make_inert_network_port()
{
    return std::make_shared<InertNetworkPort>();
}
std::shared_ptr<InputPort> make_inert_input_port()
{
    return std::make_shared<InertInputPort>();
}
std::shared_ptr<ClipboardPort> make_inert_clipboard_port()
{
    return std::make_shared<InertClipboardPort>();
}
std::shared_ptr<VideoPort> make_inert_video_port()
{
    return std::make_shared<InertVideoPort>();
}
std::shared_ptr<RelayPort> make_inert_relay_port()
{
    return std::make_shared<InertRelayPort>();
}

CorePorts inert_ports(std::shared_ptr<ShellPort> shell)
{
    return CorePorts { make_inert_network_port(), std::move(shell), make_inert_input_port(),
        make_inert_clipboard_port(), make_inert_video_port(), make_inert_relay_port() };
}

} // namespace velmora::core
