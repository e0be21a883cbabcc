#pragma once
// Loading and saving state.json. The default goes through the state file; tests may wrap it.

#include "base/error.hpp"
#include "model/state/persisted_state.hpp"
#include "model/state/state_file.hpp"

#include <filesystem>
#include <memory>

namespace velmora::core {

class SavedStateStore {
public:
    virtual ~SavedStateStore() = default;
    virtual Result<model::PersistedState> load(const std::filesystem::path& path) = 0;
    virtual Result<void> save(const std::filesystem::path& path, const model::PersistedState& state) = 0;
};

std::shared_ptr<SavedStateStore> make_state_file_store(model::StateFileServices services);

} // namespace velmora::core
