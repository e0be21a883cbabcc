// Secure links: the IK handshake against the cost of its primitives, and one 64 MiB message
// over loopback TCP against sealing and opening the same bytes in one buffer.

#include "allocation_count.hpp"
#include "base/base64.hpp"
#include "protocol/secure/noise_crypto.hpp"
#include "protocol/secure/noise_handshake.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_limits.hpp"
#include "protocol/secure/secure_link.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <new>
#include <thread>

// Allocation accounting for one thread at a time, to report the receiving side's peak memory.
// Only a thread that switched tracking on pays more than one thread-local test per allocation;
// sizes are known on release through sized delete, which is what the containers use. The
// reassembly buffer allocates with realloc and reports its own peak, which is added on top.
namespace allocation_tracking {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local bool enabled = false;
thread_local std::size_t current = 0;
thread_local std::size_t peak = 0;

void note_allocation(std::size_t size)
{
    if (!enabled) return;
    current += size;
    if (current > peak) peak = current;
}

void note_release(std::size_t size)
{
    if (enabled) current = size > current ? 0 : current - size;
}

void* allocate(std::size_t size)
{
    if (counting) ++allocations;
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) {
            note_allocation(size);
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}
} // namespace allocation_tracking

void* operator new(std::size_t size)
{
    return allocation_tracking::allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocation_tracking::allocate(size);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept
{
    allocation_tracking::note_release(size);
    std::free(block);
}
void operator delete[](void* block, std::size_t size) noexcept
{
    allocation_tracking::note_release(size);
    std::free(block);
}

namespace {

using namespace velmora;
using namespace velmora::secure;
namespace asio = boost::asio;

struct StaticKeys {
    KeyPair initiator = *model::generate_device_keypair();
    KeyPair responder = *model::generate_device_keypair();
};

const StaticKeys& static_keys()
{
    static const StaticKeys keys;
    return keys;
}

// One full handshake, both sides in memory: two messages and the switch to transport mode.
void noise_handshake(benchmark::State& state)
{
    const auto& keys = static_keys();
    for (auto _ : state) {
        auto initiator
            = *NoiseHandshake::make_initiator(keys.initiator.private_key, keys.responder.public_key);
        auto responder = *NoiseHandshake::make_responder(keys.responder.private_key);
        auto first = *initiator.write_message();
        if (!responder.read_message(first)) state.SkipWithError("message 1 failed");
        auto second = *responder.write_message();
        if (!initiator.read_message(second)) state.SkipWithError("message 2 failed");
        auto sending = std::move(initiator).into_transport();
        auto receiving = std::move(responder).into_transport();
        benchmark::DoNotOptimize(sending);
        benchmark::DoNotOptimize(receiving);
    }
}
BENCHMARK(noise_handshake);

// The primitives one handshake needs by the Noise rules, per side: one ephemeral key pair, four
// X25519 agreements (es, ss, ee, se), eight BLAKE2s hashes, five HKDFs of three HMAC-BLAKE2s
// each, and three ChaCha20-Poly1305 operations on the 32-byte key and the two empty payloads.
void noise_handshake_baseline(benchmark::State& state)
{
    const auto& keys = static_keys();
    const HashValue data {};
    const CipherKey cipher_key;
    std::array<std::uint8_t, 48> sealed_static {};
    std::array<std::uint8_t, 16> sealed_empty {};
    std::array<std::uint8_t, 32> opened_static {};
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const KeyPair& own = side == 0 ? keys.initiator : keys.responder;
            const KeyPair& peer = side == 0 ? keys.responder : keys.initiator;
            auto ephemeral = *model::generate_device_keypair();
            for (int agreement = 0; agreement < 2; ++agreement) {
                benchmark::DoNotOptimize(model::x25519_shared_secret(own.private_key, peer.public_key));
                benchmark::DoNotOptimize(model::x25519_shared_secret(ephemeral.private_key, peer.public_key));
            }
            for (int hash = 0; hash < 8; ++hash)
                benchmark::DoNotOptimize(blake2s_hash(data, data));
            ChainingKey chaining_key;
            for (int derivation = 0; derivation < 5; ++derivation) {
                SecretBytes<hash_length> first;
                SecretBytes<hash_length> second;
                benchmark::DoNotOptimize(noise_hkdf(chaining_key, data, first, second));
            }
            benchmark::DoNotOptimize(aead_seal(cipher_key, 0, data, data, sealed_static));
            benchmark::DoNotOptimize(aead_seal(cipher_key, 1, data, {}, sealed_empty));
            if (!aead_open(cipher_key, 0, data, sealed_static, opened_static))
                state.SkipWithError("open failed");
        }
    }
}
BENCHMARK(noise_handshake_baseline);

class NoKeepAlive final : public async::SocketOptions {
public:
    Result<void> enable_keep_alive(async::TcpSocket&, async::KeepAliveTiming) const override { return {}; }
};

// Both ends of one loopback link, each on its own context so that sending and receiving run on
// two threads, as they do between two computers.
struct LoopbackLink {
    asio::io_context sender_io;
    asio::io_context receiver_io;
    std::optional<SecureLink> sender;
    std::optional<SecureLink> receiver;

    LoopbackLink()
    {
        static const NoKeepAlive options;
        const auto& keys = static_keys();
        async::TcpAcceptor acceptor(receiver_io, { asio::ip::address_v4::loopback(), 0 });
        const LanDialTarget target { asio::ip::address_v4::loopback(), acceptor.local_endpoint().port(),
            base64url_encode(keys.responder.public_key) };
        asio::co_spawn(
            receiver_io,
            [&]() -> async::Task<void> {
                auto [error, stream] = co_await acceptor.async_accept();
                if (error) co_return;
                auto link = co_await respond_lan_handshake(
                    std::move(stream), keys.responder.private_key, options, SecureLinkConfig {});
                if (link) receiver.emplace(std::move(*link));
            },
            asio::detached);
        asio::co_spawn(
            sender_io,
            [&]() -> async::Task<void> {
                auto link = co_await connect_lan_initiator(target, keys.initiator.private_key,
                    std::chrono::milliseconds(4000), options, SecureLinkConfig {});
                if (link) sender.emplace(std::move(*link));
            },
            asio::detached);
        std::thread receiving([this] { receiver_io.run(); });
        sender_io.run();
        receiving.join();
        sender_io.restart();
        receiver_io.restart();
    }
};

void secure_message_64mib(benchmark::State& state)
{
    LoopbackLink link;
    if (!link.sender || !link.receiver) {
        state.SkipWithError("handshake failed");
        return;
    }
    const Bytes message(max_secure_message_length, 0xa5);
    std::size_t receiver_peak = 0;
    for (auto _ : state) {
        bool received_whole = false;
        std::size_t buffer_peak = 0;
        std::thread receiving([&] {
            allocation_tracking::enabled = true;
            allocation_tracking::current = 0;
            allocation_tracking::peak = 0;
            asio::co_spawn(
                link.receiver_io,
                [&]() -> async::Task<void> {
                    auto received = co_await read_secure_bytes(*link.receiver);
                    received_whole = received && *received && (*received)->size() == message.size();
                    if (received_whole) buffer_peak = (*received)->peak_footprint();
                },
                asio::detached);
            link.receiver_io.run();
            link.receiver_io.restart();
            allocation_tracking::enabled = false;
            // Both peaks added: an upper bound, since they need not coincide.
            receiver_peak = std::max(receiver_peak, allocation_tracking::peak + buffer_peak);
        });
        asio::co_spawn(
            link.sender_io,
            [&]() -> async::Task<void> {
                if (!co_await send_secure_bytes(*link.sender, message)) state.SkipWithError("send failed");
            },
            asio::detached);
        link.sender_io.run();
        link.sender_io.restart();
        receiving.join();
        if (!received_whole) state.SkipWithError("receive failed");
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(message.size()));
    state.counters["receiver_peak_bytes"] = static_cast<double>(receiver_peak);
    state.counters["receiver_peak_per_message_byte"]
        = static_cast<double>(receiver_peak) / static_cast<double>(message.size());
}
BENCHMARK(secure_message_64mib)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sealing and then opening the same 64 MiB with ChaCha20-Poly1305 in one buffer, one thread.
void secure_message_64mib_baseline(benchmark::State& state)
{
    const Bytes message(max_secure_message_length, 0xa5);
    Bytes sealed(message.size() + aead_tag_length);
    Bytes opened(message.size());
    const CipherKey key;
    for (auto _ : state) {
        if (!aead_seal(key, 0, {}, message, sealed)) state.SkipWithError("seal failed");
        if (!aead_open(key, 0, {}, sealed, opened)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(secure_message_64mib_baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
