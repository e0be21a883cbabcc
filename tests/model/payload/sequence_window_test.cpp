#include "model/realtime/sequence_window.hpp"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

// Counts heap allocations made while a test has counting switched on. GCC pairs the inlined
// replacement delete with the new-expressions of the test bodies and warns about free(); the pair
// is consistent, since both replacements go through malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> g_counting { false };
std::atomic<std::size_t> g_allocations { 0 };
} // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

namespace velmora::model {
namespace {

SessionId session(std::uint8_t tag)
{
    SessionId id {};
    id.fill(0x5a);
    id[15] = tag;
    return id;
}

const std::string sender_a = "00112233445566778899aabb";
const std::string sender_b = "ffeeddccbbaa998877665544";

// The window as the rules state it, with no attention to cost: per sender a list, least
// recently accepted first.
struct ReferenceWindow {
    std::map<std::string, std::deque<std::pair<SessionId, std::uint64_t>>> senders;
    std::size_t capacity = 8;

    bool accept(const std::string& sender, const SessionId& id, std::uint64_t sequence)
    {
        auto& list = senders[sender];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->first != id) continue;
            if (it->second >= sequence) return false;
            list.erase(it);
            list.emplace_back(id, sequence);
            return true;
        }
        if (list.size() == capacity) list.pop_front();
        list.emplace_back(id, sequence);
        return true;
    }
};

struct Step {
    const std::string* sender;
    std::uint8_t session;
    std::uint64_t sequence;
    bool accepted;
};

struct EdgeCase {
    const char* name;
    std::vector<Step> steps;
};

std::vector<Step> nine_sessions_then_late_first()
{
    std::vector<Step> steps;
    for (std::uint8_t s = 1; s <= 9; ++s)
        steps.push_back({ &sender_a, s, 100, true });
    // Session 1 was forgotten when the ninth arrived: a late payload of it is new again.
    steps.push_back({ &sender_a, 1, 3, true });
    // Taking session 1 back evicted session 2, the least recently accepted.
    steps.push_back({ &sender_a, 2, 1, true });
    return steps;
}

std::vector<Step> refused_session_is_not_refreshed()
{
    std::vector<Step> steps;
    for (std::uint8_t s = 1; s <= 8; ++s)
        steps.push_back({ &sender_a, s, 10, true });
    steps.push_back({ &sender_a, 1, 10, false }); // a repeat: must not move session 1 to the back
    steps.push_back({ &sender_a, 1, 9, false });
    steps.push_back({ &sender_a, 9, 0, true }); // evicts session 1, the least recently accepted
    steps.push_back({ &sender_a, 2, 10, false }); // session 2 survived with its sequence
    steps.push_back({ &sender_a, 1, 5, true }); // session 1 was forgotten, so 5 is new
    return steps;
}

TEST(SequenceWindow, EdgeCases)
{
    const EdgeCase cases[] = {
        { "first payload of a session with sequence 0, then the same again",
            { { &sender_a, 1, 0, true }, { &sender_a, 1, 0, false } } },
        { "after 5: 3 and 5 refused, 6 accepted, then a jump to 1,000,000",
            { { &sender_a, 1, 5, true }, { &sender_a, 1, 3, false }, { &sender_a, 1, 5, false },
                { &sender_a, 1, 6, true }, { &sender_a, 1, 1'000'000, true },
                { &sender_a, 1, 999'999, false } } },
        { "a new session is accepted whatever its first sequence",
            { { &sender_a, 1, UINT64_MAX, true }, { &sender_a, 2, 0, true },
                { &sender_a, 1, UINT64_MAX, false } } },
        { "nine sessions in turn forget the least recently accepted", nine_sessions_then_late_first() },
        { "a refused session is not refreshed and is dropped first", refused_session_is_not_refreshed() },
        { "two senders with the same session id do not affect each other",
            { { &sender_a, 1, 10, true }, { &sender_b, 1, 5, true }, { &sender_b, 1, 10, true },
                { &sender_a, 1, 10, false }, { &sender_b, 1, 11, true }, { &sender_a, 1, 11, true } } },
    };
    for (const auto& edge : cases) {
        SequenceWindow window;
        for (std::size_t i = 0; i < edge.steps.size(); ++i) {
            const auto& step = edge.steps[i];
            EXPECT_EQ(accept_datagram_sequence(window, *step.sender, session(step.session), step.sequence),
                step.accepted)
                << edge.name << ", step " << i;
        }
    }
}

TEST(SequenceWindow, ListOrderAndUntouchedSenders)
{
    SequenceWindow window;
    EXPECT_TRUE(window.sessions(sender_a).empty());
    EXPECT_EQ(window.sender_count(), 0u) << "looking at a sender that never sent creates no list";

    ASSERT_TRUE(accept_datagram_sequence(window, sender_a, session(1), 1));
    ASSERT_TRUE(accept_datagram_sequence(window, sender_a, session(2), 1));
    ASSERT_TRUE(accept_datagram_sequence(window, sender_a, session(1), 2));
    ASSERT_FALSE(accept_datagram_sequence(window, sender_a, session(2), 1));
    const auto list = window.sessions(sender_a);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (SessionSequence { session(2), 1 })) << "refused payload left session 2 in front";
    EXPECT_EQ(list[1], (SessionSequence { session(1), 2 })) << "accepted payload moved session 1 to the back";
    EXPECT_EQ(window.sender_count(), 1u);
}

TEST(SequenceWindow, SessionsCompareAsWholeIds)
{
    SequenceWindow window;
    SessionId first {};
    SessionId differs_in_first_byte {};
    differs_in_first_byte[0] = 1;
    ASSERT_TRUE(accept_datagram_sequence(window, sender_a, first, 9));
    EXPECT_TRUE(accept_datagram_sequence(window, sender_a, differs_in_first_byte, 1));
    EXPECT_FALSE(accept_datagram_sequence(window, sender_a, first, 9));
}

TEST(SequenceWindow, AgreesWithReferenceOnRandomStreams)
{
    const std::string senders[] = { sender_a, sender_b, "0123456789abcdef01234567" };
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937_64 random(seed);
        // Small capacities too, so eviction is exercised from every position.
        const std::size_t capacity = 1 + seed % 8;
        SequenceWindow window(SequenceWindowConfig { capacity });
        ReferenceWindow reference;
        reference.capacity = capacity;
        // More sessions than the window holds, and sequences that mostly rise with repeats,
        // late arrivals and jumps mixed in.
        std::map<std::pair<std::size_t, std::uint8_t>, std::uint64_t> last_sent;
        for (int operation = 0; operation < 4000; ++operation) {
            const std::size_t sender = random() % 3;
            const auto tag = static_cast<std::uint8_t>(random() % (capacity + 4));
            auto& sent = last_sent[{ sender, tag }];
            std::uint64_t sequence = 0;
            switch (random() % 6) {
            case 0:
                sequence = sent;
                break; // repeat
            case 1:
                sequence = sent > 3 ? sent - random() % 4 : 0;
                break; // late
            case 2:
                sequence = sent + 1 + random() % 1'000'000;
                break; // jump
            case 3:
                sequence = random() % 2 ? 0 : UINT64_MAX;
                break; // extremes
            default:
                sequence = sent + 1;
                break; // next
            }
            sent = std::max(sent, sequence);
            const bool expected = reference.accept(senders[sender], session(tag), sequence);
            ASSERT_EQ(accept_datagram_sequence(window, senders[sender], session(tag), sequence), expected)
                << "seed " << seed << ", operation " << operation;
        }
        for (const auto& [sender, list] : reference.senders) {
            const auto actual = window.sessions(sender);
            ASSERT_EQ(actual.size(), list.size()) << "seed " << seed;
            for (std::size_t i = 0; i < list.size(); ++i) {
                EXPECT_EQ(actual[i], (SessionSequence { list[i].first, list[i].second })) << "seed " << seed;
            }
        }
    }
}

TEST(SequenceWindow, AllocatesNothingAfterWarmUp)
{
    SequenceWindow window;
    // Warm-up: each sender's list is created on its first payload.
    ASSERT_TRUE(accept_datagram_sequence(window, sender_a, session(0), 1));
    ASSERT_TRUE(accept_datagram_sequence(window, sender_b, session(0), 1));

    std::mt19937 random(7);
    g_allocations = 0;
    g_counting = true;
    std::uint64_t sequence = 2;
    std::size_t accepted = 0;
    for (int i = 0; i < 5000; ++i) {
        const auto& sender = i % 2 ? sender_a : sender_b;
        // Twelve sessions over a list of eight: appends, moves and evictions all happen.
        const auto tag = static_cast<std::uint8_t>(random() % 12);
        accepted
            += accept_datagram_sequence(window, sender, session(tag), random() % 3 ? sequence++ : 1) ? 1 : 0;
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_GT(accepted, 0u);
    EXPECT_EQ(window.sessions(sender_a).size(), 8u);
}

} // namespace
} // namespace velmora::model
