#include "protocol/wire/byte_element_scan.hpp"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define VELMORA_BYTE_SCAN_X86 1
#endif

namespace velmora::protocol {

namespace {

constexpr std::size_t block = 64;
constexpr std::uint8_t uint8_marker = 0xcc;

// Where one block's elements are, from two bit masks over its 64 bytes: the 0xcc bytes and the
// bytes of 128 and more. A 0xcc at an element's start is a marker whose next byte is data, and
// that data byte may be 0xcc itself, so inside a run of 0xcc bytes markers and data alternate,
// and the byte after a run of odd length is data. The carry of an addition finds the runs that
// start on odd positions (the same trick JSON scanners use for runs of backslashes).
struct BlockPlan {
    std::uint64_t keep; // bytes that are element values
    std::size_t consumed;
};

BlockPlan plan_block(std::uint64_t cc, std::uint64_t high)
{
    constexpr std::uint64_t even_bits = 0x5555555555555555ULL;
    const std::uint64_t follows_marker = cc << 1;
    const std::uint64_t odd_run_starts = cc & ~even_bits & ~follows_marker;
    std::uint64_t runs_on_even_bits = 0;
    const bool last_is_marker = __builtin_add_overflow(odd_run_starts, cc, &runs_on_even_bits);
    const std::uint64_t data = (even_bits ^ (runs_on_even_bits << 1)) & follows_marker;
    const std::uint64_t markers = ~data;
    // Positions the block may consume: up to the first marker of another form, and never a
    // final 0xcc marker whose data byte lies beyond the block (the next block starts there).
    std::uint64_t limit = ~std::uint64_t { 0 };
    const std::uint64_t other_forms = markers & high & ~cc;
    if (other_forms != 0) limit = (other_forms & (0 - other_forms)) - 1;
    if (last_is_marker) limit &= ~(std::uint64_t { 1 } << 63);
    const std::uint64_t keep = (data | ~cc) & limit;
    return { keep, static_cast<std::size_t>(std::popcount(limit)) };
}

// Portable compaction: each kept byte is written at the next output position.
std::size_t compact_scalar(const std::uint8_t* in, std::uint64_t keep, std::uint8_t* out)
{
    std::size_t n = 0;
    for (; keep != 0; keep &= keep - 1)
        out[n++] = in[std::countr_zero(keep)];
    return n;
}

using Scanner = ByteScan (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);

// A block must fit in the output even when all its 64 bytes are elements.
inline bool room_for_block(std::size_t input_left, std::size_t output_left)
{
    return input_left >= block && output_left >= block;
}

// One bit per byte of an 8-byte word, from the high bit of each byte.
inline std::uint64_t high_bits_to_mask(std::uint64_t bits)
{
    return ((bits >> 7) * 0x0102040810204080ULL) >> 56;
}

// The 0xcc bytes and the bytes of 128 and more of 64 bytes, eight at a time.
void portable_masks(const std::uint8_t* in, std::uint64_t& cc, std::uint64_t& high)
{
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    constexpr std::uint64_t markers = 0xccccccccccccccccULL;
    cc = 0;
    high = 0;
    for (std::size_t word = 0; word < 8; ++word) {
        std::uint64_t value;
        std::memcpy(&value, in + 8 * word, sizeof value);
        if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
        const std::uint64_t x = value ^ markers;
        // The high bit of each byte of x that is zero, with no carries between bytes.
        const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
        cc |= high_bits_to_mask(zero) << (8 * word);
        high |= high_bits_to_mask(value & ~low7) << (8 * word);
    }
}

ByteScan scan_portable(
    const std::uint8_t* input, std::size_t input_size, std::uint8_t* output, std::size_t max_elements)
{
    ByteScan scan;
    while (room_for_block(input_size - scan.consumed, max_elements - scan.produced)) {
        const std::uint8_t* in = input + scan.consumed;
        std::uint64_t cc = 0, high = 0;
        portable_masks(in, cc, high);
        const BlockPlan plan = plan_block(cc, high);
        scan.produced += compact_scalar(in, plan.keep, output + scan.produced);
        scan.consumed += plan.consumed;
        if (plan.consumed < block - 1) break; // an element in another form
    }
    return scan;
}

#if VELMORA_BYTE_SCAN_X86

// Shuffle indices that gather the set bits of an 8-bit mask to the front.
constexpr auto gather_table = [] {
    std::array<std::uint64_t, 256> table {};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t indices = 0;
        unsigned n = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (mask & (1u << bit)) indices |= std::uint64_t { bit } << (8 * n++);
        for (; n < 8; ++n)
            indices |= std::uint64_t { 0x80 } << (8 * n);
        table[mask] = indices;
    }
    return table;
}();

__attribute__((target("ssse3,popcnt"))) ByteScan scan_ssse3(
    const std::uint8_t* input, std::size_t input_size, std::uint8_t* output, std::size_t max_elements)
{
    ByteScan scan;
    const __m128i marker = _mm_set1_epi8(static_cast<char>(uint8_marker));
    while (room_for_block(input_size - scan.consumed, max_elements - scan.produced)) {
        const std::uint8_t* in = input + scan.consumed;
        std::uint64_t cc = 0, high = 0;
        for (std::size_t part = 0; part < 4; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * part));
            cc |= std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, marker))))
                << (16 * part);
            high |= std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(bytes))) << (16 * part);
        }
        const BlockPlan plan = plan_block(cc, high);
        std::uint8_t* out = output + scan.produced;
        for (std::size_t group = 0; group < 8; ++group) {
            const unsigned mask = static_cast<unsigned>(plan.keep >> (8 * group)) & 0xff;
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * group));
            const __m128i order = _mm_cvtsi64_si128(static_cast<long long>(gather_table[mask]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
            out += std::popcount(mask);
        }
        scan.produced = static_cast<std::size_t>(out - output);
        scan.consumed += plan.consumed;
        if (plan.consumed < block - 1) break;
    }
    return scan;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) ByteScan scan_avx512(
    const std::uint8_t* input, std::size_t input_size, std::uint8_t* output, std::size_t max_elements)
{
    ByteScan scan;
    const __m512i marker = _mm512_set1_epi8(static_cast<char>(uint8_marker));
    while (room_for_block(input_size - scan.consumed, max_elements - scan.produced)) {
        const std::uint8_t* in = input + scan.consumed;
        const __m512i bytes = _mm512_loadu_si512(in);
        const BlockPlan plan = plan_block(_mm512_cmpeq_epi8_mask(bytes, marker), _mm512_movepi8_mask(bytes));
        // Writes a whole block; room_for_block keeps that inside the output.
        _mm512_storeu_si512(output + scan.produced, _mm512_maskz_compress_epi8(plan.keep, bytes));
        scan.produced += static_cast<std::size_t>(std::popcount(plan.keep));
        scan.consumed += plan.consumed;
        if (plan.consumed < block - 1) break;
    }
    return scan;
}

bool supported(ByteScanImplementation implementation)
{
    __builtin_cpu_init();
    switch (implementation) {
    case ByteScanImplementation::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    case ByteScanImplementation::Ssse3:
        return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    default:
        return true;
    }
}

Scanner scanner_of(ByteScanImplementation implementation)
{
    switch (implementation) {
    case ByteScanImplementation::Avx512:
        return &scan_avx512;
    case ByteScanImplementation::Ssse3:
        return &scan_ssse3;
    default:
        return &scan_portable;
    }
}

#else

bool supported(ByteScanImplementation implementation)
{
    return implementation == ByteScanImplementation::Portable;
}

Scanner scanner_of(ByteScanImplementation)
{
    return &scan_portable;
}

#endif

Scanner choose_scanner()
{
    for (auto implementation : { ByteScanImplementation::Avx512, ByteScanImplementation::Ssse3 })
        if (supported(implementation)) return scanner_of(implementation);
    return &scan_portable;
}

} // namespace

ByteScan scan_byte_elements(
    const std::uint8_t* input, std::size_t input_size, std::uint8_t* output, std::size_t max_elements)
{
    static const Scanner scanner = choose_scanner();
    return scanner(input, input_size, output, max_elements);
}

bool byte_scan_available(ByteScanImplementation implementation)
{
    return supported(implementation);
}

ByteScan scan_byte_elements_with(ByteScanImplementation implementation, const std::uint8_t* input,
    std::size_t input_size, std::uint8_t* output, std::size_t max_elements)
{
    if (!supported(implementation)) return {};
    return scanner_of(implementation)(input, input_size, output, max_elements);
}

} // namespace velmora::protocol
