// Entry of the program: the desktop shell with the core behind it.
//
// FIXME: the core is not part of the program yet; a placeholder answers the page until it is.
#include "platform/host_name.hpp"
#include "shell/placeholder_core.hpp"
#include "shell/run.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    velmora::shell::PlaceholderCore core(velmora::platform::host_name().value_or("This computer"));
    return velmora::shell::run(core, std::vector<std::string>(argv + 1, argv + argc));
}
