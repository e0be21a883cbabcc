// Sending on the kept real-time link allocates nothing per event once warmed up: the event is
// encoded into the slot's buffer, sealed into the link's, its deadline re-arms the slot's timer,
// and nothing else is made per event. Counted on the sender's only worker thread at the C
// allocator, so coroutine frames, handlers and OpenSSL's own allocations count as well as
// operator new; builds under AddressSanitizer (which owns malloc) count operator new only.

#include "network/member_links.hpp"
#include "network/realtime_stream.hpp"
#include "network/send_deadline.hpp"
#include "network/support/link_nodes.hpp"
#include "protocol/secure/secure_link.hpp"
#include "protocol/secure/secure_test_support.hpp"
#include "protocol/wire/wire_message.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <thread>

namespace {
thread_local bool t_counting = false;
std::atomic<std::size_t> g_allocations { 0 };

void note_allocation()
{
    if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
constexpr bool counts_c_allocator = false;
#else
constexpr bool counts_c_allocator = true;

// The C allocator itself, replaced as glibc allows: every allocation of the process comes
// through here, whoever asks for it.
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size)
{
    note_allocation();
    return __libc_malloc(size);
}
void free(void* memory)
{
    __libc_free(memory);
}
void* calloc(std::size_t count, std::size_t size)
{
    note_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* memory, std::size_t size)
{
    note_allocation();
    return __libc_realloc(memory, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note_allocation();
    return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    note_allocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    note_allocation();
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr) return ENOMEM;
    *out = memory;
    return 0;
}
}
#endif

// operator new counts only where the C allocator is not counted (it allocates through it).
void* operator new(std::size_t size)
{
    if (!counts_c_allocator) note_allocation();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
// The non-throwing forms too (temporary buffers use them): every form this binary's deletes
// free must come from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (!counts_c_allocator) note_allocation();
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

namespace velmora::network {
namespace {

using testing::FakeRelay;
using testing::LinkNode;

async::Task<Result<std::size_t>> count_sends(LinkNode& from, std::string target, int count)
{
    const std::size_t before = g_allocations.load();
    t_counting = true;
    for (int i = 0; i < count; ++i) {
        model::DatagramEvent event = model::RemoteInput { model::PointerInput { (i % 100) / 100.0, 0.5 } };
        auto sent = co_await send_realtime_event(from.core, from.context, target, std::move(event));
        if (!sent) {
            t_counting = false;
            co_return fail(std::move(sent.error()));
        }
    }
    t_counting = false;
    co_return g_allocations.load() - before;
}

// The bytes' path alone: encoding into the kept buffer, sealing into the link's, the write.
async::Task<Result<std::size_t>> count_sealed_writes(LinkNode& from, std::string target, int count)
{
    VELMORA_CO_TRY_ASSIGN(
        auto link, co_await connect_member(from.core, from.context, target, LinkPurpose::Realtime));
    std::vector<std::uint8_t> encoded;
    std::size_t counted = 0;
    for (int round = 0; round < 2; ++round) { // the first round warms up
        const std::size_t before = g_allocations.load();
        t_counting = round == 1;
        for (int i = 0; i < count; ++i) {
            model::DatagramPayload payload { from.core->realtime_session_id(),
                from.core->counters().realtime_sequence.fetch_add(1),
                model::RemoteInput { model::PointerInput { (i % 100) / 100.0, 0.5 } } };
            const protocol::WireMessage message { std::move(payload) };
            VELMORA_CO_TRY(protocol::encode_wire_message_into(message, encoded));
            VELMORA_CO_TRY(co_await secure::send_secure_bytes(link, encoded));
        }
        t_counting = false;
        counted = g_allocations.load() - before;
    }
    co_return counted;
}

TEST(RealtimeAllocation, EncodeSealAndWriteAllocateNothingAfterWarmUp)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay, testing::fast_network_config(), { 1, 1 });
    LinkNode b(relay);
    testing::form_group({ &a, &b });
    a.hear_on_lan(b);
    auto counted = a.run(count_sealed_writes(a, b.id(), 2000));
    ASSERT_TRUE(counted) << counted.error().chain_text();
    EXPECT_EQ(*counted, 0u);
    ASSERT_TRUE(b.receiver->wait_for(4000));
}

// The whole send as input forwarding makes it, on a strand (as every task of ours runs), so the
// deadline is the slot's own timer.
TEST(RealtimeAllocation, WholeSendOnTheKeptLinkAllocatesNothingAfterWarmUp)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay, testing::fast_network_config(), { 1, 1 });
    LinkNode b(relay);
    testing::form_group({ &a, &b });
    a.hear_on_lan(b);
    auto warm = a.run(count_sends(a, b.id(), 500));
    ASSERT_TRUE(warm) << warm.error().chain_text();
    auto counted = a.run(count_sends(a, b.id(), 2000));
    ASSERT_TRUE(counted) << counted.error().chain_text();
    EXPECT_EQ(*counted, 0u) << "allocations per send: " << static_cast<double>(*counted) / 2000;
    ASSERT_TRUE(b.receiver->wait_for(2500));
}

// The send deadline's own timer: a wait that fires during a later send and waits again, one
// that fires with no send running, and a pending wait brought nearer all reuse the deadline's
// memory. A manual clock makes every wait fire; the rounds run inside one run of the loop, as
// on the program's workers, so that Asio's per-thread cache of handler memory persists.
async::Task<std::size_t> count_deadline_rounds(
    secure::testing::DrivenClock& time, SendDeadline& deadline, secure::SecureLink& link, int rounds)
{
    using namespace std::chrono_literals;
    const auto executor = co_await boost::asio::this_coro::executor;
    // Due at once after each advance: the reactor hands out due timers earliest first, so when
    // the probe's wait ends, a deadline wait that fell due with it has run on this strand.
    async::BasicTimer probe(executor);
    auto pass = [&](std::chrono::milliseconds length) -> async::Task<void> {
        time.clock.advance(length);
        probe.expires_at(async::TimerClock::now());
        co_await probe.async_wait(async::checked_tuple_awaitable);
    };
    std::size_t counted = 0;
    for (int round = 0; round <= rounds; ++round) { // the first round warms up
        const std::size_t before = g_allocations.load();
        t_counting = round > 0;
        {
            auto idle_wait = deadline.arm(executor, link, 250ms);
        }
        co_await pass(200ms);
        {
            auto later_send = deadline.arm(executor, link, 250ms);
            co_await pass(100ms); // the first wait fires during this send and waits for its rest
        }
        co_await pass(200ms); // that wait fires with no send running
        {
            auto later = deadline.arm(executor, link, 1000ms);
        }
        {
            auto sooner = deadline.arm(executor, link, 250ms);
        }
        co_await pass(300ms);
        t_counting = false;
        if (round > 0) counted += g_allocations.load() - before;
    }
    co_return counted;
}

TEST(RealtimeAllocation, DeadlineWaitsSetAgainAllocateNothing)
{
    secure::testing::DrivenClock time;
    boost::asio::io_context io;
    auto links = secure::testing::establish_tcp_links(io);
    SendDeadline deadline;
    auto counted = std::make_shared<std::optional<std::size_t>>();
    boost::asio::co_spawn(boost::asio::make_strand(io),
        secure::testing::store_result(count_deadline_rounds(time, deadline, links.initiator, 20), counted),
        [](std::exception_ptr error) {
            if (error) std::rethrow_exception(error);
        });
    {
        // One run() call: each run_one would make the thread's cache afresh. Stopped on a hang.
        std::jthread hang_guard([&io](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait_for(lock, stop, std::chrono::seconds(60), [] { return false; });
            io.stop();
        });
        io.run();
    }
    ASSERT_TRUE(counted->has_value()) << "the rounds hung";
    EXPECT_EQ(**counted, 0u);
    EXPECT_FALSE(links.initiator.is_broken());
}

} // namespace
} // namespace velmora::network
