// The first backend whose create() succeeds is the one a process runs on.
#include "app/backends.hpp"
#include "app/sim_backends.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::app {
namespace {

BackendFactory declining(std::string_view name, std::string reason)
{
    return { name, [reason](const BackendOptions&) -> Result<Backends> { return fail(reason); } };
}

BackendFactory running(std::string_view name)
{
    return { name, [name](const BackendOptions&) -> Result<Backends> {
                Backends backends;
                backends.name = std::string(name);
                return backends;
            } };
}

TEST(ChooseBackends, TheFirstThatRunsHereIsChosen)
{
    struct Case {
        const char* why;
        std::vector<BackendFactory> factories;
        // The chosen backend, or empty when none may run.
        std::string chosen;
        std::string error;
    };
    const Case cases[] = {
        { "the first runs", { running("X11"), running("simulated") }, "X11", "" },
        { "the first declines", { declining("X11", "no X server answers"), running("simulated") },
            "simulated", "" },
        { "all decline, each reason named",
            { declining("X11", "no X server answers"), declining("simulated", "not here") }, "",
            "no backend can run here (X11: no X server answers; simulated: not here)" },
        { "none given", {}, "", "no backend was given" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto backends = choose_backends(c.factories, BackendOptions {});
        if (c.chosen.empty()) {
            ASSERT_FALSE(backends);
            EXPECT_EQ(backends.error().chain_text(), c.error);
        } else {
            ASSERT_TRUE(backends) << backends.error().chain_text();
            EXPECT_EQ(backends->name, c.chosen);
        }
    }
}

TEST(ChooseBackends, ADecliningBackendIsNotAskedAgainAndLaterOnesAreNotAsked)
{
    int asked_first = 0;
    int asked_last = 0;
    std::vector<BackendFactory> factories {
        { "first",
            [&](const BackendOptions&) -> Result<Backends> {
                ++asked_first;
                return fail("declines");
            } },
        running("second"),
        { "last",
            [&](const BackendOptions&) -> Result<Backends> {
                ++asked_last;
                return Backends {};
            } },
    };
    auto backends = choose_backends(factories, BackendOptions {});
    ASSERT_TRUE(backends);
    EXPECT_EQ(backends->name, "second");
    EXPECT_EQ(asked_first, 1);
    EXPECT_EQ(asked_last, 0);
}

TEST(SimBackends, ScreenShowsTheSimulatedDisplaysSideBySide)
{
    BackendOptions options;
    options.secrets = SecretStore::Plain;
    options.simulated_displays = { { 1920, 1080 }, { 1280, 1024 } };
    auto backends = create_sim_backends(options);
    ASSERT_TRUE(backends) << backends.error().chain_text();
    EXPECT_EQ(backends->displays->list_local_displays().size(), 2u);
    ASSERT_TRUE(backends->screen);
    auto displays = backends->screen->displays();
    ASSERT_TRUE(displays) << displays.error().chain_text();
    const std::vector<platform::CaptureDisplay> expected { { 1, 0, 0, 1920, 1080, true },
        { 2, 1920, 0, 1280, 1024, false } };
    EXPECT_EQ(*displays, expected);
    // The program plays the other applications on the very clipboard the core uses.
    EXPECT_EQ(backends->clipboard, backends->simulated_clipboard);
    EXPECT_FALSE(backends->input_parts);
}

} // namespace
} // namespace velmora::app
