#include "base/async/spawn.hpp"

#include "base/log.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace velmora::async::detail {

void log_task_end(std::string_view name, std::exception_ptr error) noexcept
{
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& failure) {
        if (failure.code() == asio::error::operation_aborted) {
            VELMORA_DEBUG(log_targets::runtime, "task {} was cancelled", name);
        } else {
            VELMORA_WARN(log_targets::runtime, "task {} ended abnormally: {}", name, failure.what());
        }
    } catch (const std::exception& failure) {
        VELMORA_WARN(log_targets::runtime, "task {} ended abnormally: {}", name, failure.what());
    } catch (...) {
        VELMORA_WARN(log_targets::runtime, "task {} ended abnormally: unknown exception", name);
    }
}

} // namespace velmora::async::detail
