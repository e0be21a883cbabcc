// Entry of the program. Until the shell exists it installs the logger, logs the version and exits.
#include "base/log.hpp"
#include "base/version.hpp"

#include <cstdio>

int main()
{
    if (auto installed = velmora::install_logger(); !installed) {
        std::fprintf(stderr, "could not start logging: %s\n", installed.error().chain_text().c_str());
        return 1;
    }
    VELMORA_INFO(
        velmora::log_targets::lib, "{} {} starting", velmora::product_name, velmora::product_version);
    return 0;
}
