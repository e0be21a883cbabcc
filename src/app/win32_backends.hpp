#pragma once
// This Windows desktop: its monitors (with their change notices), clipboard, GDI screen,
// brightness, and keyboard and mouse through the low-level hooks; the process is declared aware
// of each monitor's scale first. Declines only when the monitors cannot be listed.

#include "app/backends.hpp"

namespace velmora::app {

Result<Backends> create_win32_backends(const BackendOptions& options);

} // namespace velmora::app
