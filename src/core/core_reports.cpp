#include "core/core_reports.hpp"

#include "core/snapshot.hpp"
#include "core/status_texts.hpp"

namespace velmora::core {

void CoreReports::set_last_error(std::string text) const
{
    core::set_last_error(m_core, std::move(text));
}

void CoreReports::clear_last_error_with_prefix(std::string_view prefix) const
{
    core::clear_last_error_with_prefix(m_core, prefix);
}

void CoreReports::emit_snapshot() const
{
    core::emit_snapshot(m_core);
}

} // namespace velmora::core
