#pragma once
// Reading environment variables through a seam, so tests inject values instead of changing
// the process environment.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value; nullopt when it is not set (an empty value is set).
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process's own environment.
// FIXME: Windows needs GetEnvironmentVariableW and a UTF-16 to UTF-8 conversion here.
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
};

// The process-wide real environment.
const Environment& process_environment();

// Values given by a test.
class FakeEnvironment final : public Environment {
public:
    FakeEnvironment() = default;
    FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values)
        : m_values(values)
    {
    }

    std::optional<std::string> get(std::string_view name) const override;
    void set(std::string name, std::string value)
    {
        m_values.insert_or_assign(std::move(name), std::move(value));
    }
    void unset(std::string_view name);

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace velmora
