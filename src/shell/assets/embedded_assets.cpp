#include "shell/assets/embedded_assets.hpp"

#include <algorithm>

namespace velmora::shell {

std::optional<EmbeddedAsset> find_embedded_asset(std::string_view path)
{
    const auto assets = embedded_assets();
    const auto found = std::ranges::find(assets, path, &EmbeddedAsset::path);
    if (found == assets.end()) return std::nullopt;
    return *found;
}

} // namespace velmora::shell
