#include "core/presence/relay_presence_view.hpp"

namespace velmora::core {

namespace {

class NoRelayPresence final : public RelayPresenceView {
public:
    bool online(std::string_view) const override { return false; }
    std::vector<std::string> online_members() const override { return {}; }
};

} // namespace

std::shared_ptr<const RelayPresenceView> no_relay_presence()
{
    static const auto none = std::make_shared<const NoRelayPresence>();
    return none;
}

} // namespace velmora::core
