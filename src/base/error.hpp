#pragma once
// One error value for the whole program: a message plus an optional chain of causes.
//
// Two registers: sentences for the user start with a capital letter; internal texts are
// lower-case fragments. Logs render the whole chain ("message: cause: cause"); the user
// sees the top message alone.

#include <expected>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velmora {

class Error {
public:
    Error() = default;
    explicit Error(std::string message)
        : m_message(std::move(message))
    {
    }

    // A fixed sentence.
    static Error from_text(std::string_view message) { return Error(std::string(message)); }

    // A formatted text.
    template <typename... Args> static Error format(fmt::format_string<Args...> pattern, Args&&... args)
    {
        return Error(fmt::format(pattern, std::forward<Args>(args)...));
    }

    // Wraps a lower error with a context sentence; the lower error becomes the first cause.
    static Error wrap(std::string_view context, Error cause);

    // A platform or library error code, with what was being done as context.
    static Error from_error_code(std::string_view context, std::error_code code);
    static Error from_errno(std::string_view context, int error_number);

    const std::string& message() const { return m_message; }
    const Error* cause() const { return m_cause.get(); }

    // "message: cause: cause", for logs and for notices that append an error.
    std::string chain_text() const;
    // The top message alone, for a command's answer.
    const std::string& user_text() const { return m_message; }

    // Wrap this error with a context sentence (fluent form of wrap()).
    Error context(std::string_view sentence) && { return wrap(sentence, std::move(*this)); }

    bool operator==(const Error& other) const;

private:
    std::string m_message;
    // Shared so that copying an Error stays cheap; causes are never changed after creation.
    std::shared_ptr<const Error> m_cause;
};

template <typename T> using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that returns Result<T>.
inline std::unexpected<Error> fail(Error error)
{
    return std::unexpected(std::move(error));
}
inline std::unexpected<Error> fail(std::string_view message)
{
    return std::unexpected(Error::from_text(message));
}
template <typename... Args>
std::unexpected<Error> fail_format(fmt::format_string<Args...> pattern, Args&&... args)
{
    return std::unexpected(Error::format(pattern, std::forward<Args>(args)...));
}

} // namespace velmora

template <> struct fmt::formatter<velmora::Error> : fmt::formatter<std::string_view> {
    auto format(const velmora::Error& error, fmt::format_context& context) const
    {
        return fmt::formatter<std::string_view>::format(error.chain_text(), context);
    }
};
