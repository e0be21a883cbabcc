#include "base/error.hpp"

namespace velmora {

Error Error::wrap(std::string_view context, Error cause)
{
    Error error { std::string(context) };
    error.m_cause = std::make_shared<const Error>(std::move(cause));
    return error;
}

Error Error::from_error_code(std::string_view context, std::error_code code)
{
    return wrap(context, Error(code.message()));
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
    if (m_message != other.m_message) return false;
    if (!m_cause || !other.m_cause) return !m_cause && !other.m_cause;
    return *m_cause == *other.m_cause;
}

} // namespace velmora
