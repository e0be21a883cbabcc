#include "base/error.hpp"

namespace velmora {

std::string_view error_kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Other:
        return "other";
    case ErrorKind::InvalidInput:
        return "invalid input";
    case ErrorKind::IoError:
        return "input/output";
    case ErrorKind::TimedOut:
        return "timed out";
    case ErrorKind::ClosedByPeer:
        return "closed by peer";
    case ErrorKind::Cancelled:
        return "cancelled";
    case ErrorKind::Refused:
        return "refused";
    case ErrorKind::NotFound:
        return "not found";
    case ErrorKind::Unavailable:
        return "unavailable";
    }
    return "other";
}

ErrorKind error_kind_of(std::error_code code)
{
    // Conditions rather than raw values, so the codes of other categories that map onto them
    // (a socket library's own category) are judged the same.
    const std::error_condition condition = code.default_error_condition();
    using std::errc;
    if (condition == errc::timed_out) return ErrorKind::TimedOut;
    if (condition == errc::connection_reset || condition == errc::broken_pipe
        || condition == errc::connection_aborted || condition == errc::not_connected)
        return ErrorKind::ClosedByPeer;
    if (condition == errc::operation_canceled) return ErrorKind::Cancelled;
    if (condition == errc::connection_refused || condition == errc::permission_denied
        || condition == errc::operation_not_permitted)
        return ErrorKind::Refused;
    if (condition == errc::no_such_file_or_directory) return ErrorKind::NotFound;
    if (condition == errc::invalid_argument || condition == errc::filename_too_long
        || condition == errc::illegal_byte_sequence)
        return ErrorKind::InvalidInput;
    return ErrorKind::IoError;
}

Error Error::wrap(std::string_view context, Error cause)
{
    Error error { cause.m_kind, std::string(context) };
    error.m_cause = std::make_shared<const Error>(std::move(cause));
    return error;
}

Error Error::from_error_code(std::string_view context, std::error_code code)
{
    return from_error_code(context, code, error_kind_of(code));
}

Error Error::from_error_code(std::string_view context, std::error_code code, ErrorKind kind)
{
    return wrap(context, Error(kind, code.message()));
}

Error Error::from_errno(std::string_view context, int error_number)
{
    return from_error_code(context, std::error_code(error_number, std::generic_category()));
}

std::string Error::chain_text() const
{
    std::string text = m_message;
    for (const Error* cause = m_cause.get(); cause != nullptr; cause = cause->m_cause.get()) {
        text += ": ";
        text += cause->m_message;
    }
    return text;
}

bool Error::operator==(const Error& other) const
{
    if (m_message != other.m_message || m_kind != other.m_kind) return false;
    if (!m_cause || !other.m_cause) return !m_cause && !other.m_cause;
    return *m_cause == *other.m_cause;
}

} // namespace velmora
