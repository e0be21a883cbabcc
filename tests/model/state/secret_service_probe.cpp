// Chooses this user's data protector once, as start-up does, and prints the choice and every
// log line. Tests run it as a fresh process so that GLib meets the session bus the test set up
// (GLib keeps one session bus connection per process, so a test process cannot switch buses).
//
// Usage: secret_service_probe [answer timeout in ms]

#include "base/log_capture.hpp"
#include "platform/data_protection.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    velmora::platform::SecretServiceConfig config;
    if (argc > 1) config.answer_timeout = std::chrono::milliseconds(std::strtol(argv[1], nullptr, 10));
    velmora::CapturedLog log;
    auto protector = velmora::platform::make_user_data_protector(config);
    std::printf("chosen=%s protects=%d warnings=%zu\n", std::string(protector->name()).c_str(),
        protector->protects_at_rest() ? 1 : 0, log.count_containing("protection at rest is unavailable"));
    for (const auto& line : log.lines())
        std::printf("%s\n", line.c_str());
    return 0;
}
