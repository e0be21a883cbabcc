// The record of what this program injected through XTest, as the hooks take it back: each kind
// in its own order, however late, and never another client's event of the same look.
#include "evtap/x11/x11_injection_record.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace velmora::evtap::x11 {
namespace {

struct RecordCase {
    std::string name;
    std::vector<InjectedEvent> noted;
    std::vector<InjectedEvent> seen;
    // What take() says of each seen event, in order.
    std::vector<bool> own;
};

TEST(X11InjectionRecord, EachSeenEventIsTakenInItsKindsOrder)
{
    const auto key = InjectedEvent::key;
    const auto button = InjectedEvent::button;
    const auto motion = InjectedEvent::motion;
    const std::vector<RecordCase> cases {
        { "nothing noted: another client's", {}, { key(38, true) }, { false } },
        { "a late echo is still ours", { motion({ 10, 10 }) }, { motion({ 10, 10 }) }, { true } },
        { "the same look twice is ours once", { key(38, true) }, { key(38, true), key(38, true) },
            { true, false } },
        { "kinds keep their own order", { key(38, true), motion({ 5, 5 }), button(1, true), key(38, false) },
            { motion({ 5, 5 }), key(38, true), key(38, false), button(1, true) },
            { true, true, true, true } },
        { "a later entry seen drops the earlier ones never reported",
            { motion({ 1, 1 }), motion({ 2, 2 }), motion({ 3, 3 }) }, { motion({ 2, 2 }), motion({ 1, 1 }) },
            { true, false } },
        { "a near position is another's", { motion({ 100, 100 }) }, { motion({ 101, 100 }) }, { false } },
    };
    for (const auto& c : cases) {
        InjectionRecord record;
        for (const auto& event : c.noted)
            record.note(event);
        std::vector<bool> own;
        for (const auto& event : c.seen)
            own.push_back(record.take(event));
        EXPECT_EQ(own, c.own) << c.name << ": " << record.describe(InjectedKind::Motion);
    }
}

TEST(X11InjectionRecord, TheTraceSaysWhatTheRecordHolds)
{
    InjectionRecord record;
    EXPECT_EQ(record.describe(InjectedKind::Key), "nothing");
    record.note(InjectedEvent::key(38, true));
    EXPECT_EQ(record.describe(InjectedKind::Key), "1 entry: key 38 down");
    record.note(InjectedEvent::motion({ 3, 4 }));
    record.note(InjectedEvent::motion({ 5, 6 }));
    EXPECT_EQ(record.describe(InjectedKind::Motion),
        "2 entries, the oldest motion to (3, 4), the newest motion to (5, 6)");
}

// The injector notes events on its thread while both hooks take them on theirs.
TEST(X11InjectionRecord, TheInjectorAndBothHooksUseTheRecordAtOnce)
{
    constexpr std::uint32_t events = 20'000;
    InjectionRecord record;
    std::atomic<std::uint32_t> keys_taken { 0 };
    std::atomic<std::uint32_t> motions_taken { 0 };
    std::jthread injector([&] {
        for (std::uint32_t index = 0; index < events; ++index) {
            // Hooks that keep up: the record never lets an entry go unseen.
            while (index - keys_taken.load() >= InjectionRecord::capacity / 2
                || index - motions_taken.load() >= InjectionRecord::capacity / 2)
                std::this_thread::yield();
            record.note(InjectedEvent::key(index % 200 + 8, index % 2 == 0));
            record.note(InjectedEvent::motion({ std::int32_t(index % 3000), std::int32_t(index / 3000) }));
        }
    });
    const auto hook = [&](auto make, std::atomic<std::uint32_t>& taken) {
        for (std::uint32_t index = 0; index < events; ++index) {
            while (!record.take(make(index)))
                std::this_thread::yield();
            taken.store(index + 1);
        }
    };
    std::jthread keyboard([&] {
        hook([](std::uint32_t i) { return InjectedEvent::key(i % 200 + 8, i % 2 == 0); }, keys_taken);
    });
    hook(
        [](std::uint32_t i) {
            return InjectedEvent::motion({ std::int32_t(i % 3000), std::int32_t(i / 3000) });
        },
        motions_taken);
    keyboard.join();
    injector.join();
    EXPECT_EQ(keys_taken.load(), events);
    EXPECT_EQ(motions_taken.load(), events);
    EXPECT_EQ(record.describe(InjectedKind::Key), "nothing");
    EXPECT_EQ(record.describe(InjectedKind::Motion), "nothing");
}

} // namespace
} // namespace velmora::evtap::x11
