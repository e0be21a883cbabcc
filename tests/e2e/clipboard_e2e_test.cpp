// Copy and paste between two velmora-node processes in two network namespaces, each on an Xvfb
// of its own: the nodes form one group through their commands, xclip copies text and a PNG on
// one display and xclip pastes it on the other, both ways. Each copy reaches the other node
// exactly once, in the first delivery attempts, and the receiver's own write is never sent back.

#include "clipboard/png_image.hpp"
#include "support/child_program.hpp"
#include "x11_nodes.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace velmora::e2e {
namespace {

using nlohmann::json;

constexpr std::string_view pulse_event = "velmora://clipboard-pulse";
constexpr std::string_view queued_line = "local clipboard bundle queued";
constexpr std::string_view delivered_line = "clipboard bundle delivered";
constexpr std::string_view apply_failed_line = "incoming clipboard could not be applied";
// Logged by a watcher that read text it cannot send: the marker that it has handled every
// change before that copy.
constexpr std::string_view not_text_line = "clipboard text is not UTF-8";

std::string file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a paste of `target` gives on `display`, through a file (PNG is not line text).
std::optional<std::string> paste(
    NamespaceLan& lan, std::size_t index, const std::string& display, const std::string& target)
{
    const std::string path = lan.node(index).directory + "/pasted";
    std::filesystem::remove(path);
    auto status = run_x_client(lan, index, display,
        { "sh", "-c", "exec xclip -selection clipboard -o -t \"$0\" > \"$1\"", target, path });
    if (status != 0) return std::nullopt;
    return file_bytes(path);
}

// xclip owning CLIPBOARD on `display` with `bytes` as `target`, until another client takes
// the selection (or the process is dropped).
std::unique_ptr<NodeProcess> copy(NamespaceLan& lan, std::size_t index, const std::string& display,
    const std::string& target, const std::string& bytes)
{
    static int copies = 0;
    const std::string path = lan.node(index).directory + "/copied-" + std::to_string(copies++);
    write_bytes(path, bytes);
    auto client = lan.spawn(index, { "xclip", "-selection", "clipboard", "-quiet", "-t", target, "-i", path },
        { { "DISPLAY", display } });
    return client ? std::move(*client) : nullptr;
}

// The attempt count of the latest delivery line in the log; nullopt without one.
std::optional<int> last_delivery_attempts(const std::string& log)
{
    static const std::regex line(R"(clipboard bundle delivered attempts=(\d+) recipients=(\d+))");
    std::optional<int> attempts;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        attempts = std::stoi((*it)[1]);
    return attempts;
}

struct Copy {
    const char* name;
    std::size_t from;
    std::string target;
    std::string bytes;
    std::string format;
};

TEST(ClipboardE2e, CopiesOnOneDisplayArePastedOnTheOtherOnceAndNeverSentBack)
{
    if (!velmora::testing::have_program("Xvfb") || !velmora::testing::have_program("xclip"))
        GTEST_SKIP() << "Xvfb and xclip are needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(150) }));
    std::vector<NodeDisplay> displays;
    for (std::size_t index = 0; index < 2; ++index) {
        auto display = start_display(lan, index);
        ASSERT_TRUE(display) << display.error();
        displays.push_back(std::move(*display));
    }
    START_NODE(a, lan, 0, "clip", { "--platform", "x11" }, { { "DISPLAY", displays[0].name } });
    START_NODE(b, lan, 1, "clip", { "--platform", "x11" }, { { "DISPLAY", displays[1].name } });
    ASSERT_TRUE(wait_for_log(a, "clipboard watcher started", 1)) << a.process->stderr_text();
    ASSERT_TRUE(wait_for_log(b, "clipboard watcher started", 1)) << b.process->stderr_text();
    auto joined = join(a, b);
    ASSERT_TRUE(joined) << joined.error() << a.process->stderr_text() << b.process->stderr_text();

    // Two pictures: B would take a second copy of the first for the content it already holds.
    auto png_a = clipboard::encode_png(platform::RgbaImage {
        3, 2, { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 255, 6, 5, 4, 255, 3, 2, 1, 255 } });
    auto png_b = clipboard::encode_png(platform::RgbaImage { 1, 1, { 1, 2, 3, 255 } });
    ASSERT_TRUE(png_a && png_b);
    const std::vector<Copy> table {
        { "text from A", 0, "UTF8_STRING", "Copied on A: caf\xc3\xa9 \xe2\x9c\x93", "text/plain" },
        { "PNG from A", 0, "image/png", std::string(png_a->begin(), png_a->end()), "image/png" },
        { "text from B", 1, "UTF8_STRING", "Copied on B, line one\nline two", "text/plain" },
        { "PNG from B", 1, "image/png", std::string(png_b->begin(), png_b->end()), "image/png" },
    };

    Node* nodes[2] = { &a, &b };
    std::vector<std::unique_ptr<NodeProcess>> owners;
    std::size_t sent[2] = { 0, 0 };
    for (const Copy& row : table) {
        SCOPED_TRACE(row.name);
        const std::size_t to = 1 - row.from;
        Node& sender = *nodes[row.from];
        Node& receiver = *nodes[to];
        const std::size_t pulses_before = receiver.count_events(std::string(pulse_event));
        const std::size_t sender_pulses_before = sender.count_events(std::string(pulse_event));
        const std::size_t receiver_queued = occurrences(receiver.process->stderr_text(), queued_line);
        const std::size_t receiver_not_text = occurrences(receiver.process->stderr_text(), not_text_line);

        owners.push_back(copy(lan, row.from, displays[row.from].name, row.target, row.bytes));
        ASSERT_TRUE(owners.back());
        auto pulse = receiver.wait_for_event(std::string(pulse_event), pulses_before + 1);
        ASSERT_TRUE(pulse) << sender.process->stderr_text() << receiver.process->stderr_text();
        EXPECT_EQ((*pulse)["payload"]["originDeviceId"], sender.id);
        EXPECT_EQ((*pulse)["payload"]["formats"], json::array({ row.format }));

        ++sent[row.from];
        ASSERT_TRUE(wait_for_log(sender, delivered_line, sent[row.from])) << sender.process->stderr_text();
        auto attempts = last_delivery_attempts(sender.process->stderr_text());
        ASSERT_TRUE(attempts);
        // The first attempt starts at once and the second 0.2 s later: the member is in contact.
        EXPECT_LE(*attempts, 2) << sender.process->stderr_text();
        std::printf("[ FIGURE ] %s: delivered in attempt %d\n", row.name, *attempts);

        EXPECT_EQ(paste(lan, to, displays[to].name, row.target), row.bytes);

        // Text the watcher cannot send, copied after the apply: once its watcher has read it,
        // it has handled the change that the apply made, and that change was not queued.
        owners.push_back(copy(lan, to, displays[to].name, "UTF8_STRING", "\xff\xfe not text"));
        ASSERT_TRUE(owners.back());
        ASSERT_TRUE(wait_for_log(receiver, not_text_line, receiver_not_text + 1))
            << receiver.process->stderr_text();
        EXPECT_EQ(occurrences(receiver.process->stderr_text(), queued_line), receiver_queued)
            << receiver.process->stderr_text();
        // A command's answer comes after every event emitted before it.
        ASSERT_TRUE(receiver.snapshot() && sender.snapshot());
        EXPECT_EQ(receiver.count_events(std::string(pulse_event)), pulses_before + 1);
        EXPECT_EQ(sender.count_events(std::string(pulse_event)), sender_pulses_before);
    }

    // Each copy was queued once by its own node, and each arrived once on the other.
    for (std::size_t index = 0; index < 2; ++index) {
        Node& node = *nodes[index];
        SCOPED_TRACE(index == 0 ? "A" : "B");
        ASSERT_TRUE(node.snapshot());
        const std::string log = node.process->stderr_text();
        EXPECT_EQ(occurrences(log, queued_line), sent[index]);
        EXPECT_EQ(occurrences(log, delivered_line), sent[index]);
        EXPECT_EQ(node.count_events(std::string(pulse_event)), sent[1 - index]);
        EXPECT_EQ(occurrences(log, apply_failed_line), 0u) << log;
        EXPECT_EQ(occurrences(log, "clipboard delivery exhausted retries"), 0u) << log;
    }
    owners.clear();
    EXPECT_EQ(a.stop(), 0) << a.process->stderr_text();
    EXPECT_EQ(b.stop(), 0) << b.process->stderr_text();
}

// A picture of 16384 x 16384 pixels in under 1 MB of PNG, copied on A: B's X11 clipboard takes
// it as it came, without a bitmap of a gigabyte, and serves it to a paste byte for byte. B's peak
// resident size stays within a bound set far below what a decode would take.
TEST(ClipboardE2e, AHugePictureIsTakenOnTheReceiversDisplayWithinAMemoryBound)
{
    if (!velmora::testing::have_program("Xvfb") || !velmora::testing::have_program("xclip"))
        GTEST_SKIP() << "Xvfb and xclip are needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(150) }));
    std::vector<NodeDisplay> displays;
    for (std::size_t index = 0; index < 2; ++index) {
        auto display = start_display(lan, index);
        ASSERT_TRUE(display) << display.error();
        displays.push_back(std::move(*display));
    }
    START_NODE(a, lan, 0, "huge", { "--platform", "x11" }, { { "DISPLAY", displays[0].name } });
    START_NODE(b, lan, 1, "huge", { "--platform", "x11" }, { { "DISPLAY", displays[1].name } });
    ASSERT_TRUE(wait_for_log(a, "clipboard watcher started", 1)) << a.process->stderr_text();
    ASSERT_TRUE(wait_for_log(b, "clipboard watcher started", 1)) << b.process->stderr_text();
    auto joined = join(a, b);
    ASSERT_TRUE(joined) << joined.error() << a.process->stderr_text() << b.process->stderr_text();

    const std::string picture_path = lan.node(0).directory + "/huge.png";
    auto generated = run_command(
        { "/usr/bin/python3", VELMORA_SOURCE_DIR "/tests/e2e/blank_png.py", "16384", "16384", picture_path },
        Seconds(60));
    ASSERT_TRUE(generated) << generated.error();
    const std::string picture = file_bytes(picture_path);
    ASSERT_GT(picture.size(), 100000u);
    ASSERT_LT(picture.size(), 1u << 20);

    const auto before_kib = peak_memory_kib(b.process->pid());
    ASSERT_TRUE(before_kib);
    const std::size_t pulses_before = b.count_events(std::string(pulse_event));
    auto owner = copy(lan, 0, displays[0].name, "image/png", picture);
    ASSERT_TRUE(owner);
    auto pulse = b.wait_for_event(std::string(pulse_event), pulses_before + 1);
    ASSERT_TRUE(pulse) << a.process->stderr_text() << b.process->stderr_text();
    EXPECT_EQ((*pulse)["payload"]["formats"], json::array({ "image/png" }));
    const auto pasted = paste(lan, 1, displays[1].name, "image/png");
    const auto after_kib = peak_memory_kib(b.process->pid());
    const auto sender_kib = peak_memory_kib(a.process->pid());
    ASSERT_TRUE(after_kib && sender_kib);
    std::printf("[ FIGURE ] 16384 x 16384 PNG of %zu bytes: receiver's peak resident size %.1f MiB before, "
                "%.1f MiB after taking the clipboard; sender's %.1f MiB\n",
        picture.size(), *before_kib / 1024.0, *after_kib / 1024.0, *sender_kib / 1024.0);
    RecordProperty("receiver_peak_kib_after_huge_png", std::to_string(*after_kib));

    ASSERT_TRUE(pasted);
    EXPECT_TRUE(*pasted == picture) << "pasted " << pasted->size() << " bytes";
    EXPECT_LT(*after_kib, 300 * 1024);
    const std::string log = b.process->stderr_text();
    EXPECT_EQ(occurrences(log, "taking the clipboard timed out"), 0u) << log;
    EXPECT_EQ(occurrences(log, apply_failed_line), 0u) << log;
    owner.reset();
    EXPECT_EQ(a.stop(), 0) << a.process->stderr_text();
    EXPECT_EQ(b.stop(), 0) << b.process->stderr_text();
}

} // namespace
} // namespace velmora::e2e
