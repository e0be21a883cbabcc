// Full lower-casing against Python's str.lower() on Debian's own interpreter, over every
// scalar value one at a time, and the cases that a per-scalar table must get right.

#include "base/lower_case.hpp"
#include "base/utf8.hpp"
#include "model/python_oracle.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

TEST(UnicodeLower, EveryScalarMatchesPython)
{
    if (!testing::system_python_available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const auto expected = testing::run_system_python(R"(
import sys
out = []
for scalar in range(0x110000):
    if 0xD800 <= scalar <= 0xDFFF:
        continue
    out.append(chr(scalar).lower())
    out.append("\n")
sys.stdout.buffer.write("".join(out).encode("utf-8", "surrogatepass"))
)");
    ASSERT_TRUE(expected) << "the Python oracle did not run";
    std::string actual;
    actual.reserve(expected->size());
    for (char32_t scalar = 0; scalar < 0x110000; ++scalar) {
        if (scalar >= 0xD800 && scalar <= 0xDFFF) continue;
        std::string one;
        append_utf8(one, scalar);
        append_unicode_lower(actual, one);
        actual.push_back('\n');
    }
    ASSERT_EQ(actual.size(), expected->size());
    EXPECT_TRUE(actual == *expected) << "first difference at byte "
                                     << std::mismatch(actual.begin(), actual.end(), expected->begin()).first
            - actual.begin();
}

TEST(UnicodeLower, Cases)
{
    struct Row {
        std::string text;
        std::string lower;
        const char* reason;
    };
    const Row rows[] = {
        { "Beta Zed", "beta zed", "ASCII" },
        { "Büro-LAPTOP", "büro-laptop", "Latin-1" },
        { "İlkay", "i\xCC\x87lkay", "dotted capital I becomes two scalars" },
        { "ΣΟΦΙΑ Σ", "σοφια σ", "each sigma maps on its own, without the final-form rule" },
        { "\xE2\x84\xAA", "k", "the Kelvin sign lower-cases to ASCII k" },
        { "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "Deseret, beyond the basic plane" },
        { "\xE1\x8E\xA0", "\xEA\xAD\xB0", "Cherokee lower-cases to a later block" },
        { "A\xFF"
          "B\xC3",
            "a\xFF"
            "b\xC3",
            "ill-formed bytes are kept as they are" },
        { "", "", "empty" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(unicode_lower(row.text), row.lower) << row.reason;
    EXPECT_FALSE(unicode_lower_version().empty());
}

} // namespace
} // namespace velmora
