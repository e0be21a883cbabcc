#include "core/group_identity.hpp"

namespace velmora::core {

GroupIdentity::GroupIdentity(std::filesystem::path state_path, std::shared_ptr<SavedStateStore> store,
    model::PersistedState state, model::X25519PrivateKey static_key)
    : m_state_path(std::move(state_path))
    , m_store(std::move(store))
    , m_state(std::move(state))
    , m_static_key(std::make_shared<const model::X25519PrivateKey>(std::move(static_key)))
{
    m_routing_view.store(make_routing_view(m_state));
}

void GroupIdentity::remember_earlier_id_locked(std::string id)
{
    m_earlier_own_ids.push_back(std::move(id));
    if (m_earlier_own_ids.size() > earlier_own_ids_kept) m_earlier_own_ids.erase(m_earlier_own_ids.begin());
}

void GroupIdentity::replace_static_key(const model::X25519PrivateKey& key)
{
    *m_static_key.write() = std::make_shared<const model::X25519PrivateKey>(key);
}

} // namespace velmora::core
