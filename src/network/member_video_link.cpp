#include "network/member_video_link.hpp"

#include "network/member_links.hpp"

namespace velmora::network {

core::VideoLinkOpener member_video_link_opener(std::shared_ptr<const network::NetworkContext> context)
{
    return [context = std::move(context)](std::shared_ptr<core::AppCore> core,
               std::string target) -> async::Task<Result<core::OpenedVideoLink>> {
        VELMORA_CO_TRY_ASSIGN(network::MemberLink opened,
            co_await network::open_member_link(
                std::move(core), context, std::move(target), network::LinkPurpose::Video));
        co_return core::OpenedVideoLink { std::move(opened.link),
            opened.path == model::ConnectionPath::Relay };
    };
}

} // namespace velmora::network
