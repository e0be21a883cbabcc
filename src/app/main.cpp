// Entry of the program: the desktop shell with the core behind it.
#include "app/app_core_shell.hpp"
#include "app/process.hpp"
#include "platform/shell_host.hpp"
#include "shell/run.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    velmora::app::install_thread_hooks();
    velmora::app::AppCoreShell core;
    return velmora::shell::run(
        core, std::vector<std::string>(argv + 1, argv + argc), velmora::platform::make_gtk_shell_host);
}
