#pragma once
// One error value for the whole program: a kind, a message and an optional chain of causes.
//
// Two registers: sentences for the user start with a capital letter; internal texts are
// lower-case fragments. Logs render the whole chain ("message: cause: cause"); the user
// sees the top message alone.
//
// The kind is what callers branch on, never the text. It is set where the error is born and
// kept by wrapping, so a context sentence on top of a timeout is still a timeout:
//
//   return fail(ErrorKind::TimedOut, "secure handshake timed out");
//   return fail(Error::wrap("could not save settings", std::move(error))); // keeps the kind
//   if (error.kind() == ErrorKind::ClosedByPeer) ...

#include <cstdint>
#include <expected>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velmora {

// What kind of failure an error is, for callers that act on it (retry, drop a link, tell the
// user). Other is every error nobody needs to tell apart.
enum class ErrorKind : std::uint8_t {
    Other,
    InvalidInput, // bytes or text from a peer, a file or the user that break the rules
    IoError, // the system failed a read, a write or another call
    TimedOut, // a deadline passed first
    ClosedByPeer, // the other end closed or reset the connection or stream
    Cancelled, // our side stopped the operation
    Refused, // the peer or the system said no (connection refused, permission denied)
    NotFound, // a file, key or entry that does not exist
    Unavailable, // what the operation needs is gone or unusable (a broken link)
};

// "timed out", "closed by peer" ...: for logs and test messages.
std::string_view error_kind_name(ErrorKind kind);

// The kind of a system error code: ETIMEDOUT is TimedOut, ECONNRESET ClosedByPeer, ENOENT
// NotFound ...; any other code is IoError.
ErrorKind error_kind_of(std::error_code code);

class Error {
public:
    Error() = default;
    explicit Error(std::string message)
        : m_message(std::move(message))
    {
    }
    Error(ErrorKind kind, std::string message)
        : m_message(std::move(message))
        , m_kind(kind)
    {
    }

    // A fixed sentence.
    static Error from_text(std::string_view message) { return Error(std::string(message)); }
    static Error from_text(ErrorKind kind, std::string_view message)
    {
        return Error(kind, std::string(message));
    }

    // A formatted text.
    template <typename... Args> static Error format(fmt::format_string<Args...> pattern, Args&&... args)
    {
        return Error(fmt::format(pattern, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static Error format(ErrorKind kind, fmt::format_string<Args...> pattern, Args&&... args)
    {
        return Error(kind, fmt::format(pattern, std::forward<Args>(args)...));
    }

    // Wraps a lower error with a context sentence; the lower error becomes the first cause and
    // its kind stays the kind of the whole.
    static Error wrap(std::string_view context, Error cause);

    // A platform or library error code, with what was being done as context; the kind comes
    // from the code (error_kind_of) unless given.
    static Error from_error_code(std::string_view context, std::error_code code);
    static Error from_error_code(std::string_view context, std::error_code code, ErrorKind kind);
    static Error from_errno(std::string_view context, int error_number);

    ErrorKind kind() const { return m_kind; }
    // The same error with another kind, for a place that knows better than where it was born.
    Error with_kind(ErrorKind kind) &&
    {
        m_kind = kind;
        return std::move(*this);
    }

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
    ErrorKind m_kind = ErrorKind::Other;
    // Shared so that copying an Error stays cheap; causes are never changed after creation.
    std::shared_ptr<const Error> m_cause;
};

// The outcome of anything that can fail: std::expected with our Error, under a name of its own
// so that dropping one is a compile error (-Werror=unused-result). Use it as std::expected:
//
//   Result<Config> load();                  // return value, or return fail("...")
//   if (auto config = load(); !config) return fail(std::move(config.error()));
//   VELMORA_TRY_ASSIGN(auto config, load()); // the same in one line (see below)
//   (void)remove_stale_file();               // a result ignored on purpose says so
template <typename T> class [[nodiscard]] Result : public std::expected<T, Error> {
    using Base = std::expected<T, Error>;

public:
    using Base::Base;
    Result() = default;
    Result(const Base& other)
        : Base(other)
    {
    }
    Result(Base&& other)
        : Base(std::move(other))
    {
    }
};

// Shorthand for returning an error from a function that returns Result<T>.
inline std::unexpected<Error> fail(Error error)
{
    return std::unexpected(std::move(error));
}
inline std::unexpected<Error> fail(std::string_view message)
{
    return std::unexpected(Error::from_text(message));
}
inline std::unexpected<Error> fail(ErrorKind kind, std::string_view message)
{
    return std::unexpected(Error::from_text(kind, message));
}
template <typename... Args>
std::unexpected<Error> fail_format(fmt::format_string<Args...> pattern, Args&&... args)
{
    return std::unexpected(Error::format(pattern, std::forward<Args>(args)...));
}
template <typename... Args>
std::unexpected<Error> fail_format(ErrorKind kind, fmt::format_string<Args...> pattern, Args&&... args)
{
    return std::unexpected(Error::format(kind, pattern, std::forward<Args>(args)...));
}

} // namespace velmora

// Early returns for the error branch, in place of
//   auto x = step(); if (!x) return fail(std::move(x.error()));
//
//   VELMORA_TRY(write_header(out));                      // Result<void> or a value to drop
//   VELMORA_TRY_ASSIGN(auto body, read_body(in));         // declares `body` with the value
//   VELMORA_TRY_ASSIGN(existing, read_body(in));          // or assigns to an existing name
//   VELMORA_CO_TRY(co_await send(link, bytes));           // the same inside coroutines
//   VELMORA_CO_TRY_ASSIGN(auto frame, co_await read(link));
//
// The enclosing function returns some Result<U>; the error is passed on unchanged (wrap it
// first with .context() where a sentence helps the reader of the log).
#define VELMORA_TRY_CONCAT_INNER(a, b) a##b
#define VELMORA_TRY_CONCAT(a, b) VELMORA_TRY_CONCAT_INNER(a, b)
#define VELMORA_TRY_NAME VELMORA_TRY_CONCAT(velmora_try_, __LINE__)

#define VELMORA_TRY(expression)                                                                              \
    do {                                                                                                     \
        if (auto velmora_try_result_ = (expression); !velmora_try_result_)                                   \
            return ::velmora::fail(std::move(velmora_try_result_).error());                                  \
    } while (false)

#define VELMORA_CO_TRY(expression)                                                                           \
    do {                                                                                                     \
        if (auto velmora_try_result_ = (expression); !velmora_try_result_)                                   \
            co_return ::velmora::fail(std::move(velmora_try_result_).error());                               \
    } while (false)

#define VELMORA_TRY_ASSIGN_WITH(name, declaration, expression, return_keyword)                               \
    auto name = (expression);                                                                                \
    if (!name) return_keyword ::velmora::fail(std::move(name).error());                                      \
    declaration = std::move(*name)

#define VELMORA_TRY_ASSIGN(declaration, expression)                                                          \
    VELMORA_TRY_ASSIGN_WITH(VELMORA_TRY_NAME, declaration, expression, return )
#define VELMORA_CO_TRY_ASSIGN(declaration, expression)                                                       \
    VELMORA_TRY_ASSIGN_WITH(VELMORA_TRY_NAME, declaration, expression, co_return )

template <> struct fmt::formatter<velmora::Error> : fmt::formatter<std::string_view> {
    auto format(const velmora::Error& error, fmt::format_context& context) const
    {
        return fmt::formatter<std::string_view>::format(error.chain_text(), context);
    }
};
