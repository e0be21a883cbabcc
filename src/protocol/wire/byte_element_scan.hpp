#pragma once
// The hot loop of byte sequences written as integer arrays: runs of canonical elements
// (positive fixint, or uint 8 and its byte) turned back into bytes many at a time.

#include <cstddef>
#include <cstdint>

namespace velmora::protocol {

struct ByteScan {
    std::size_t consumed = 0; // input bytes, always whole elements
    std::size_t produced = 0; // output bytes, one per element
};

// Decodes canonical elements from `input` into `output`, in blocks, for as long as at least one
// block of input and room for one block of elements remain. It stops early before an element in
// any other form, leaving it (and the tail) to the caller's element-by-element reader. Writes
// only within output[0, max_elements), reads only within input[0, input_size).
ByteScan scan_byte_elements(
    const std::uint8_t* input, std::size_t input_size, std::uint8_t* output, std::size_t max_elements);

// The implementations behind it; the fastest one the processor supports is chosen once.
enum class ByteScanImplementation { Portable, Ssse3, Avx512 };
bool byte_scan_available(ByteScanImplementation implementation);
ByteScan scan_byte_elements_with(ByteScanImplementation implementation, const std::uint8_t* input,
    std::size_t input_size, std::uint8_t* output, std::size_t max_elements);

} // namespace velmora::protocol
