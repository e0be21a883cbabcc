#pragma once
// The per-user data protection that keeps the two secrets of the state file (the device
// private key and the group secret) protected at rest.
//
// The file tells the forms apart by length: a value of exactly 32 bytes is plain, anything
// else is a protected blob. A protector therefore never produces a 32-byte blob.

#include "base/error.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::model {

// The length of a plain secret, and therefore the one length no protected blob may have.
inline constexpr std::size_t plain_secret_length = 32;

class DataProtector {
public:
    virtual ~DataProtector() = default;

    // False for the fallback that keeps secrets in their plain form: callers must not claim a
    // protection that is not there, and a plain secret read back is then no reason to rewrite.
    virtual bool protects_at_rest() const = 0;

    // Short name for logs ("secret-service", "plain", ...).
    virtual std::string_view name() const = 0;

    // Returns the blob that stands for `plain` in the file. Error texts never quote the input.
    virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) = 0;

    // Returns the bytes that `blob` protects. Error texts never quote the input or the output.
    virtual Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) = 0;
};

} // namespace velmora::model
