// The approval flow between two real programs, each on its own desktop (an Xvfb with openbox in
// a namespace of its own), run back to back as a new user runs it: each round starts both
// programs afresh, so each approval forms a first group. B asks from its main window and A
// approves on its card; then B copies a text, which A shows as a glow toward B, and another,
// which glows again; B quits,
// which A shows as B going offline, after which A's pointer no longer goes there. In every other
// round A's main web process is killed as Approve is clicked: the window comes back with the
// group, and A's person is told.
//
// How long each step took is printed as a figure: Approve to the first sign of progress (the
// card's, by the time its page showed it, or the group itself), Approve to "Name this group"
// and the quit to "1 of 2 computers online", by the times A's log gives the pages' reports,
// with the rounds that killed the main page apart; each copy to A's glow, by the screen.
// The rounds are two unless VELMORA_APPROVAL_ROUNDS asks for more.

#include "desk_program.hpp"
#include "support/child_program.hpp"
#include "support/log_times.hpp"
#include "support/process_figures.hpp"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora::e2e {
namespace {

using nlohmann::json;
using velmora::testing::log_time_of;
using velmora::testing::seconds_of_day;

// Generous bounds that only end a hung run; every wait ends on the event it waits for.
constexpr Milliseconds program_limit { 60000 };

double seconds_since(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::optional<XPoint2> window_origin(NamespaceLan& lan, const DeskProgram& run, const std::string& title)
{
    auto geometry = x_output(lan, run.index, run.display,
        { "sh", "-c",
            "xdotool search --onlyvisible --name '^" + title
                + "$' | head -n 1 | xargs -r xdotool getwindowgeometry --shell" });
    if (!geometry) return std::nullopt;
    std::optional<int> x, y;
    std::istringstream lines(*geometry);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("X=")) x = std::atoi(line.c_str() + 2);
        if (line.starts_with("Y=")) y = std::atoi(line.c_str() + 2);
    }
    if (!x || !y) return std::nullopt;
    return XPoint2 { *x, *y };
}

// How many times the page showed `phrase` anew.
std::size_t times_shown(const DeskProgram& run, const std::string& phrase)
{
    std::size_t seen = 0;
    for (const json& report : run.reports("phrase"))
        seen += report.value("phrase", "") == phrase;
    return seen;
}

bool phrase_shown(const DeskProgram& run, const std::string& phrase, std::size_t times = 1)
{
    return times_shown(run, phrase) >= times;
}

// The first line of `log` holding `text`, or nothing.
std::string log_line(const std::string& log, const std::string& text)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos) return line;
    return {};
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int rounds_asked()
{
    const char* asked = std::getenv("VELMORA_APPROVAL_ROUNDS");
    const int rounds = asked ? std::atoi(asked) : 2;
    return std::max(rounds, 1);
}

struct Figures {
    // The rounds whose main web process was killed as Approve was clicked apart: the program
    // then also rebuilds that page.
    std::vector<double> progress, named, progress_page_lost, named_page_lost, glow, later_glow, offline;
    // Where the time to the progress went: to the page's click, the page's drawing of it.
    std::vector<double> to_click, click_to_progress;
};

void print_figures(const char* what, const std::vector<double>& values)
{
    if (values.empty()) return;
    std::vector<double> sorted = values;
    std::ranges::sort(sorted);
    std::printf("[ FIGURE ] %s over %zu rounds: min %.2f s, median %.2f s, max %.2f s\n", what, sorted.size(),
        sorted.front(), sorted[sorted.size() / 2], sorted.back());
}

TEST(DesktopsApprovalE2e, EachFirstGroupShowsProgressItsGroupTheFirstGlowAndTheOtherQuitting)
{
    for (const char* program : { "Xvfb", "openbox", "dbus-daemon", "xdotool", "xclip" })
        if (!velmora::testing::have_program(program)) GTEST_SKIP() << program << " is needed";
    if (std::system("/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dbus and python3-gi are needed";
    const int rounds = rounds_asked();
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(60 + 150 * rounds) }));
    DeskPair desks;
    auto started = start_desk_pair(lan, desks);
    ASSERT_TRUE(started) << started.error();
    const XPoint2 a_size = desks.a_desk->screen_size();
    Figures figures;

    for (int round = 0; round < rounds; ++round) {
        const bool kill_web_process = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (kill_web_process ? ", web process killed" : ""));
        const std::string home = "program-" + std::to_string(round);
        // The probe's F4 asks the computer named "Laptop C".
        auto a = start_desk_program(lan, 0, desks.displays[0].name, "Laptop C", home);
        ASSERT_TRUE(a) << a.error();
        auto b = start_desk_program(lan, 1, desks.displays[1].name, "Desk B", home);
        ASSERT_TRUE(b) << b.error();
        const auto logs = [&] { return "\nA:\n" + a->log() + "\nB:\n" + b->log(); };

        auto asked = ask_main(
            lan, *b, "F4", "join", [](const json& r) { return r.value("ok", false); }, program_limit);
        ASSERT_TRUE(asked && asked->value("ok", false)) << asked.value_or(json()).dump() << logs();
        ASSERT_TRUE(eventually([&] { return !a->reports("approval", "approval").empty(); }, program_limit))
            << logs();
        const json card = a->reports("approval", "approval").front();
        ASSERT_TRUE(card["approve"].is_object()) << card;
        std::optional<XPoint2> origin;
        ASSERT_TRUE(eventually(
            [&] { return (origin = window_origin(lan, *a, "Velmora connection request")).has_value(); },
            desk_step_limit))
            << logs();
        const std::vector<pid_t> web_processes
            = velmora::testing::descendants_named(a->program->pid(), "WebKitWebProces");
        ASSERT_FALSE(web_processes.empty()) << "no web process under A's program";

        click_on(lan, *a, origin->x + card["approve"]["x"].get<int>(),
            origin->y + card["approve"]["y"].get<int>());
        // The click is xdotool's last act before it ends.
        const double approved_at = seconds_of_day(std::chrono::system_clock::now());
        // The first web process is the main window's: it was built first.
        if (kill_web_process) ::kill(web_processes.front(), SIGKILL);

        // What the person sees first: the card says that the group is being formed, or, when the
        // core took the answer quicker than the card could say so, the main window shows the group.
        const auto progress_shown = [&] { return !a->reports("progress", "approval").empty(); };
        ASSERT_TRUE(eventually(
            [&] { return progress_shown() || phrase_shown(*a, "Name this group"); }, program_limit))
            << "nothing showed that the group is being formed" << logs();
        std::optional<double> progress_seen_at;
        if (progress_shown()) {
            const json progress = a->reports("progress", "approval").front();
            EXPECT_EQ(progress["text"], "Forming the group…");
            if (progress["clickedAt"].is_number() && progress["shownAt"].is_number()) {
                const std::chrono::system_clock::time_point clicked { std::chrono::milliseconds(
                    static_cast<std::int64_t>(progress["clickedAt"].get<double>())) };
                figures.to_click.push_back(seconds_of_day(clicked) - approved_at);
                figures.click_to_progress.push_back(
                    (progress["shownAt"].get<double>() - progress["clickedAt"].get<double>()) / 1000);
                // When the page showed it, rather than when its report reached the log.
                progress_seen_at
                    = seconds_of_day(std::chrono::system_clock::time_point { std::chrono::milliseconds(
                        static_cast<std::int64_t>(progress["shownAt"].get<double>())) });
            }
        }
        // A's main window shows the new group and asks for its name, also after its page was lost.
        ASSERT_TRUE(eventually([&] { return phrase_shown(*a, "Name this group"); }, program_limit))
            << "A's main window did not show the group" << logs();
        const auto progress_at = log_time_of(a->log(), "\"kind\":\"progress\"");
        const auto named_at = log_time_of(a->log(), "\"phrase\":\"Name this group\"");
        ASSERT_TRUE(named_at.has_value());
        (kill_web_process ? figures.progress_page_lost : figures.progress)
            .push_back(std::min(progress_seen_at.value_or(progress_at.value_or(*named_at)), *named_at)
                - approved_at);
        (kill_web_process ? figures.named_page_lost : figures.named).push_back(*named_at - approved_at);
        if (kill_web_process) {
            EXPECT_TRUE(eventually([&] { return a->reports("page").size() >= 2; }, program_limit))
                << "A's main page was not loaded again" << logs();
            EXPECT_NE(a->log().find("window main: its web process ended unexpectedly; reloading it"),
                std::string::npos)
                << logs();
            EXPECT_TRUE(eventually(
                [&] {
                    return file_text(a->home / "stubs.jsonl").find("Velmora window reloaded")
                        != std::string::npos;
                },
                program_limit))
                << "no notice of the reload: " << file_text(a->home / "stubs.jsonl");
            const auto pages = a->reports("page");
            ASSERT_FALSE(pages.empty());
            EXPECT_NE(pages.back().value("text", "").find("Laptop C"), std::string::npos)
                << "the reloaded window looks blank: " << pages.back();
        }
        ASSERT_TRUE(eventually([&] { return phrase_shown(*b, "2 of 2 computers online"); }, program_limit))
            << logs();
        ASSERT_TRUE(eventually([&] { return phrase_shown(*a, "2 of 2 computers online"); }, program_limit))
            << logs();

        std::printf("A's log: %s\n", log_line(a->log(), "approved: admitted in").c_str());

        // B's copy glows on A's right edge, toward B: the first pulse A shows for a clipboard,
        // once the glow that greeted B has gone. Then a second copy glows the same way.
        const auto overlay_on_screen = [&] { return window_shown(lan, *a, "Velmora edge pulse"); };
        ASSERT_TRUE(eventually(
            [&] {
                return a->log().find("edge pulse dispatched: velmora://connection-pulse") != std::string::npos
                    && !overlay_on_screen();
            },
            program_limit))
            << "A's overlay did not greet B or stayed up" << logs();
        const XPoint2 edge { a_size.x - 3, a_size.y / 2 };
        const auto before = desks.a_desk->screen_colour(edge);
        ASSERT_TRUE(before.has_value());
        // The overlay's page reports each clipboard pulse it painted and each that went, with
        // the frames it painted: a glow never drawn is told from one drawn and not seen.
        const auto clipboard_pulses = [&](const std::string& kind) {
            std::vector<json> found;
            for (const json& report : a->reports(kind, "clipboard-pulse"))
                if (report.value("pulse", "") == "clipboard") found.push_back(report);
            return found;
        };
        std::vector<std::unique_ptr<NodeProcess>> copies;
        const auto copy_glows = [&](const std::string& text, std::vector<double>& figure) {
            SCOPED_TRACE("copy of '" + text + "'");
            const std::size_t ended_before = clipboard_pulses("pulse_ended").size();
            const auto copied_at = Clock::now();
            auto copy = lan.spawn(1,
                { "sh", "-c", "printf '" + text + "' | exec xclip -selection clipboard -quiet" },
                { { "DISPLAY", desks.displays[1].name } });
            ASSERT_TRUE(copy) << copy.error();
            copies.push_back(std::move(*copy));
            const auto glowing
                = [&] { return desks.a_desk->screen_colour(edge).value_or(*before) != *before; };
            bool glowed = false;
            eventually(
                [&] {
                    glowed = glowed || glowing();
                    return glowed || clipboard_pulses("pulse_ended").size() > ended_before;
                },
                program_limit);
            if (glowed) figure.push_back(seconds_since(copied_at));
            const auto ended = clipboard_pulses("pulse_ended");
            const int frames = ended.size() > ended_before ? ended.back().value("frames", -1) : -1;
            std::string painted = "did not end the pulse";
            if (frames == 0) painted = "never painted the pulse";
            if (frames > 0)
                painted = "painted the pulse in " + std::to_string(frames)
                    + " frames, which the screen did not show";
            EXPECT_TRUE(glowed) << "no glow on A's right edge: it shows " << std::hex
                                << desks.a_desk->screen_colour(edge).value_or(0) << std::dec
                                << " as before, and the overlay is "
                                << (overlay_on_screen() ? "shown" : "hidden") << "; the pulse page "
                                << painted << logs();
            EXPECT_TRUE(eventually(
                [&] { return desks.a_desk->screen_colour(edge) == before && !overlay_on_screen(); },
                program_limit))
                << "the glow stayed: the edge shows " << std::hex
                << desks.a_desk->screen_colour(edge).value_or(0) << std::dec << ", the overlay is "
                << (overlay_on_screen() ? "shown" : "hidden") << logs();
        };
        copy_glows("first glow", figures.glow);
        copy_glows("second glow", figures.later_glow);

        // B quits from its tray's way out; A sees it go.
        // A page loaded again while B was still joining may have said so before.
        const std::size_t offline_before = times_shown(*a, "1 of 2 computers online");
        const std::size_t log_before = a->log().size();
        const double quit_at = seconds_of_day(std::chrono::system_clock::now());
        ASSERT_EQ(::kill(b->program->pid(), SIGTERM), 0);
        EXPECT_TRUE(b->program->wait_exit(program_limit).has_value()) << "B did not end";
        ASSERT_TRUE(eventually(
            [&] { return phrase_shown(*a, "1 of 2 computers online", offline_before + 1); }, program_limit))
            << logs();
        const auto offline_at
            = log_time_of(a->log().substr(log_before), "\"phrase\":\"1 of 2 computers online\"");
        ASSERT_TRUE(offline_at.has_value());
        figures.offline.push_back(*offline_at - quit_at);
        EXPECT_NE(a->log().find("quit: it signed off and answers no heartbeat"), std::string::npos)
            << "A waited for B's contact to lapse" << logs();
        // A's pointer pushed into its right edge stays on A: nothing takes it toward B.
        for (int x : { a_size.x - 40, a_size.x - 20, a_size.x - 10, a_size.x - 1, a_size.x - 1 }) {
            desks.a_desk->move_to({ x, a_size.y / 2 });
            std::this_thread::sleep_for(Milliseconds(20));
        }
        EXPECT_FALSE(
            eventually([&] { return desks.a_desk->pointer().x != a_size.x - 1; }, Milliseconds(1000)))
            << "A's pointer went toward the computer that quit: at " << desks.a_desk->pointer().x;
    }
    print_figures("Approve to the first progress shown", figures.progress);
    print_figures("Approve to the first progress shown, the main page killed", figures.progress_page_lost);
    print_figures("Approve to the card's page getting the click", figures.to_click);
    print_figures("the click in the card's page to its progress shown", figures.click_to_progress);
    print_figures("Approve to \"Name this group\"", figures.named);
    print_figures("Approve to \"Name this group\", the main page killed", figures.named_page_lost);
    print_figures("copy to the first glow", figures.glow);
    print_figures("copy to the second glow", figures.later_glow);
    print_figures("quit to \"1 of 2 computers online\"", figures.offline);
}

} // namespace
} // namespace velmora::e2e
