#include "base/environment.hpp"

#include <cstdlib>

namespace velmora {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const
{
    std::string terminated(name);
    const char* value = std::getenv(terminated.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

const Environment& process_environment()
{
    static ProcessEnvironment environment;
    return environment;
}

std::optional<std::string> FakeEnvironment::get(std::string_view name) const
{
    auto found = m_values.find(name);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

void FakeEnvironment::unset(std::string_view name)
{
    if (auto found = m_values.find(name); found != m_values.end()) m_values.erase(found);
}

} // namespace velmora
