#pragma once
// How a port built before its core reaches the core: a weak handle, given to the port when it
// is built and filled by AppCore::create once the core exists. A port the core owns keeps this,
// never a strong handle, so the port never prolongs the core's life; each use locks it and
// finds nothing before the start or after the end.

#include "core/app_core_fwd.hpp"

#include <atomic>
#include <memory>

namespace velmora::core {

class CoreHandle {
public:
    // Empty until the core it is given to (through CoreServices) has been created.
    CoreHandle() = default;
    // Filled at once: for a port built after its core.
    explicit CoreHandle(const std::shared_ptr<AppCore>& core)
        : m_core(core)
    {
    }
    CoreHandle(const CoreHandle&) = delete;
    CoreHandle& operator=(const CoreHandle&) = delete;

    // The core while it lives, else null.
    std::shared_ptr<AppCore> lock() const { return m_core.load().lock(); }

private:
    friend class AppCore;
    void fill(const std::shared_ptr<AppCore>& core) { m_core.store(core); }

    std::atomic<std::weak_ptr<AppCore>> m_core;
};

} // namespace velmora::core
