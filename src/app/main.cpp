// Placeholder entry until the shell exists: logs the version and exits.
#include <fmt/format.h>

#include "base/version.hpp"

int main()
{
    fmt::print("{} {}\n", velmora::product_name, velmora::product_version);
    return 0;
}
