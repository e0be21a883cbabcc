// The memory large clipboards leave behind, between two velmora-node processes on the simulated
// clipboard in two network namespaces: after a thousand copies of 100 KB and after one of 64 MiB,
// each node's resident memory is back within 4 MiB of where it was after its first copy.
//
// The sanitizers' allocators keep freed blocks on purpose (a quarantine, shadow memory), so
// under them the copies run and are checked but the figures are only printed.

#include "support/process_figures.hpp"
#include "x11_nodes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velmora::e2e {
namespace {

constexpr std::string_view returned_line = "clipboard memory returned";
constexpr std::size_t allowed_growth_kib = 4 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool glibc_allocator = false;
#else
constexpr bool glibc_allocator = true;
#endif

// Text of `size` bytes that differs from every other copy's in its first line.
std::string copy_text(std::size_t number, std::size_t size)
{
    std::string text = "copy " + std::to_string(number) + "\n";
    text.reserve(size);
    while (text.size() < size)
        text.push_back(static_cast<char>('a' + (text.size() * 7 + number) % 26));
    return text;
}

std::string tail(const std::string& log)
{
    return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
}

struct Resident {
    std::size_t sender_kib = 0;
    std::size_t receiver_kib = 0;
};

TEST(ClipboardMemoryE2e, LargeCopiesGiveTheirMemoryBackOnBothNodes)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(280) }));
    START_NODE(a, lan, 0, "memory");
    START_NODE(b, lan, 1, "memory");
    auto joined = join(a, b);
    ASSERT_TRUE(joined) << joined.error() << a.process->stderr_text() << b.process->stderr_text();

    std::size_t copies = 0;
    // B's events (a pulse and a snapshot for each copy) are read as they come, or its output
    // pipe fills and holds up its applies.
    auto wait_for_b = [&](std::size_t count) {
        const auto deadline = Clock::now() + Seconds(60);
        while (log_count(b, returned_line) < count) {
            if (Clock::now() >= deadline) return false;
            b.read_until([](const nlohmann::json&) { return false; }, Milliseconds(10));
            b.events.clear();
        }
        return true;
    };
    // Copies on A and returns once both nodes have given the copy's memory back: A after its
    // delivery, B after applying it.
    auto copy = [&](std::size_t size) {
        const std::string text = copy_text(copies, size);
        if (!a.ask_ok("node_copy_text", { { "text", text } })) return false;
        ++copies;
        a.events.clear();
        return wait_for_log(a, returned_line, copies, Seconds(60)) && wait_for_b(copies);
    };
    auto resident = [&] {
        return Resident { testing::resident_bytes_of(a.process->pid()) / 1024,
            testing::resident_bytes_of(b.process->pid()) / 1024 };
    };

    // The first copy brings in the code, threads and buffers every later one uses as well.
    ASSERT_TRUE(copy(100 * 1000)) << a.process->stderr_text() << b.process->stderr_text();
    EXPECT_EQ(b.ask_ok("node_clipboard_text"), copy_text(0, 100 * 1000));
    const Resident start = resident();
    ASSERT_GT(start.sender_kib, 0u);
    ASSERT_GT(start.receiver_kib, 0u);

    // A message carries at most 64 MiB with its envelope. Both clipboards hold the last copy,
    // so each step ends with one of 100 KB, as the start did.
    const std::size_t small = 100 * 1000;
    const std::size_t largest = 64 * 1024 * 1024 - 64 * 1024;
    struct Step {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    const Step steps[] = { { "1,000 copies of 100 KB", std::vector<std::size_t>(1000, small) },
        { "one copy of 64 MiB", { largest, small } } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (const std::size_t size : step.sizes) {
            ASSERT_TRUE(copy(size)) << "copy " << copies << ": returned " << log_count(a, returned_line)
                                    << " times on A, " << log_count(b, returned_line) << " on B\n"
                                    << tail(a.process->stderr_text()) << tail(b.process->stderr_text());
            if (size == largest) {
                // Read back by its size in B's log: 64 MiB of answer would only test the pipe.
                EXPECT_EQ(log_count(b, fmt::format("{} bytes={}\n", returned_line, size)), 1u);
                const Resident holding = resident();
                std::printf("[ FIGURE ] holding the 64 MiB copy: sender %zu KiB, receiver %zu KiB\n",
                    holding.sender_kib, holding.receiver_kib);
            }
        }
        EXPECT_EQ(b.ask_ok("node_clipboard_text"), copy_text(copies - 1, small));
        const Resident now = resident();
        std::printf(
            "[ FIGURE ] after %s: sender %zu KiB (started at %zu), receiver %zu KiB (started at %zu)\n",
            step.name, now.sender_kib, start.sender_kib, now.receiver_kib, start.receiver_kib);
        if (!glibc_allocator) continue;
        EXPECT_LE(now.sender_kib, start.sender_kib + allowed_growth_kib);
        EXPECT_LE(now.receiver_kib, start.receiver_kib + allowed_growth_kib);
    }
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
}

} // namespace
} // namespace velmora::e2e
