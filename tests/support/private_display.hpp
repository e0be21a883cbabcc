#pragma once
// One private Xvfb for a whole test program, started on first use.

#include "support/xvfb_server.hpp"

#include <optional>
#include <string>

namespace velmora::testing {

struct PrivateDisplay {
    explicit PrivateDisplay(const std::string& geometry)
        : server(velmora::test::XvfbServer::start(problem, geometry))
    {
    }
    bool ready() const { return server.has_value(); }
    std::string display() const { return server ? server->display_name() : std::string(); }

    std::string problem; // before `server`: start() writes it
    std::optional<velmora::test::XvfbServer> server;
};

} // namespace velmora::testing
