// The block scanners of byte arrays agree with a plain element-by-element reading, on every
// implementation this processor can run, including runs of 0xcc that cross block edges.

#include "protocol/wire/byte_element_scan.hpp"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace velmora::protocol {
namespace {

struct Reference {
    std::vector<std::size_t> boundaries; // input offset after each canonical element
    std::vector<std::uint8_t> values;
};

// Canonical elements from the start until another form or the end.
Reference read_plainly(const std::vector<std::uint8_t>& input)
{
    Reference reference;
    std::size_t at = 0;
    while (at < input.size()) {
        if (input[at] < 0x80) {
            reference.values.push_back(input[at]);
            at += 1;
        } else if (input[at] == 0xcc && at + 1 < input.size()) {
            reference.values.push_back(input[at + 1]);
            at += 2;
        } else {
            break;
        }
        reference.boundaries.push_back(at);
    }
    return reference;
}

std::vector<std::uint8_t> encode_elements(const std::vector<std::uint8_t>& values)
{
    std::vector<std::uint8_t> out;
    for (std::uint8_t value : values) {
        if (value >= 0x80) out.push_back(0xcc);
        out.push_back(value);
    }
    return out;
}

void expect_agreement(
    ByteScanImplementation implementation, const std::vector<std::uint8_t>& input, std::size_t max_elements)
{
    const Reference reference = read_plainly(input);
    std::vector<std::uint8_t> output(max_elements, 0xee);
    const ByteScan scan
        = scan_byte_elements_with(implementation, input.data(), input.size(), output.data(), output.size());
    ASSERT_LE(scan.produced, max_elements);
    ASSERT_LE(scan.produced, reference.values.size());
    if (scan.produced > 0) {
        // It stopped on an element boundary, after exactly the elements it produced.
        EXPECT_EQ(scan.consumed, reference.boundaries[scan.produced - 1]);
    } else {
        EXPECT_EQ(scan.consumed, 0u);
    }
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(scan.produced),
        reference.values.begin()));
    // A block scanner only ever leaves less than a block of canonical elements to the caller.
    if (scan.produced + 64 <= max_elements && scan.consumed + 64 <= input.size()) {
        EXPECT_LT(reference.values.size() - scan.produced, 64u + 1) << "stopped early";
    }
}

std::vector<ByteScanImplementation> available()
{
    std::vector<ByteScanImplementation> out;
    for (auto implementation :
        { ByteScanImplementation::Portable, ByteScanImplementation::Ssse3, ByteScanImplementation::Avx512 })
        if (byte_scan_available(implementation)) out.push_back(implementation);
    return out;
}

// The tests here run only the scanners this processor supports. A processor without AVX-512
// says so in the output, so a passing run is not read as a tested AVX-512 scanner.
TEST(ByteElementScan, TheAvx512ScannerRunsOnThisProcessor)
{
    if (!byte_scan_available(ByteScanImplementation::Avx512))
        GTEST_SKIP() << "this processor cannot run the AVX-512 byte scanner: only the others were tested";
    EXPECT_TRUE(byte_scan_available(ByteScanImplementation::Ssse3)) << "every AVX-512 processor has SSSE3";
    // A long canonical run crosses many of its 64-byte blocks.
    std::vector<std::uint8_t> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i * 7);
    expect_agreement(ByteScanImplementation::Avx512, encode_elements(values), values.size());
}

TEST(ByteElementScan, AgreesWithPlainReading)
{
    std::mt19937_64 random(99);
    for (auto implementation : available()) {
        SCOPED_TRACE(static_cast<int>(implementation));
        for (int round = 0; round < 3000; ++round) {
            // Value mixes that stress the marker logic: many 0xcc values make long runs.
            std::vector<std::uint8_t> values(random() % 400);
            const unsigned mix = round % 4;
            for (auto& value : values) {
                const auto draw = random();
                value = mix == 0 ? static_cast<std::uint8_t>(draw)
                    : mix == 1   ? (draw % 3 == 0 ? 0xcc : static_cast<std::uint8_t>(draw))
                    : mix == 2   ? 0xcc
                                 : static_cast<std::uint8_t>(draw % 0x80);
            }
            std::vector<std::uint8_t> input = encode_elements(values);
            if (!input.empty() && random() % 3 == 0) {
                // An element in another form somewhere, or a cut.
                const auto at = random() % input.size();
                if (random() % 2)
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), { 0xcd, 0x00, 0x05 });
                else
                    input.resize(at);
            }
            expect_agreement(implementation, input, values.size() + random() % 70);
        }
    }
}

TEST(ByteElementScan, RunsOfMarkersAtEveryBlockOffset)
{
    for (auto implementation : available()) {
        SCOPED_TRACE(static_cast<int>(implementation));
        for (std::size_t lead = 0; lead < 70; ++lead) {
            for (std::size_t run = 1; run < 140; run += 7) {
                std::vector<std::uint8_t> input(lead, 0x01);
                input.insert(input.end(), run, 0xcc); // markers and 0xcc values alternating
                input.insert(input.end(), 200, 0x02);
                expect_agreement(implementation, input, input.size());
            }
        }
    }
}

TEST(ByteElementScan, NeverWritesBeyondTheRoomGiven)
{
    const std::vector<std::uint8_t> input(1000, 0x05);
    for (auto implementation : available()) {
        for (std::size_t room : { 0u, 1u, 63u, 64u, 65u, 127u, 128u }) {
            std::vector<std::uint8_t> output(room + 64, 0xee);
            const ByteScan scan
                = scan_byte_elements_with(implementation, input.data(), input.size(), output.data(), room);
            EXPECT_LE(scan.produced, room);
            for (std::size_t i = room; i < output.size(); ++i)
                ASSERT_EQ(output[i], 0xee) << "room " << room;
        }
    }
}

} // namespace
} // namespace velmora::protocol
