#include "base/float_text.hpp"
#include "base/random.hpp"
#include "base/uuid.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace velmora {
namespace {

double read_back(const std::string& text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(error, std::errc {}) << text;
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return value;
}

TEST(FloatText, FrozenForms)
{
    struct Row {
        double value;
        std::string_view text;
        std::string_view reason;
    };
    const Row rows[] = {
        { 0.0, "0.0", "zero keeps a fraction" },
        { -0.0, "-0.0", "negative zero keeps its sign" },
        { 1.0, "1.0", "integral value gets .0" },
        { 2.0, "2.0", "integral value gets .0" },
        { -3.0, "-3.0", "negative integral value" },
        { 0.1, "0.1", "shortest digits, not 0.1000000000000000055" },
        { 0.5, "0.5", "exact binary fraction" },
        { 1.32, "1.32", "ordinary fraction" },
        { 0.015, "0.015", "leading zeros after the point" },
        { 123456.789, "123456.789", "digits on both sides" },
        { 1e15, "1000000000000000.0", "largest positional power of ten" },
        { 1e16, "1e16", "exponent 16 switches to scientific, no '+'" },
        { 1.5e16, "1.5e16", "scientific with a fraction" },
        { 9007199254740993.0, "9007199254740992.0", "2^53+1 rounds to 2^53, still positional" },
        { 1e-5, "0.00001", "exponent -5 stays positional" },
        { 1.5e-5, "0.000015", "exponent -5 with two digits" },
        { 1e-6, "1e-6", "exponent -6 switches to scientific" },
        { 1.5e-7, "1.5e-7", "negative exponent without leading zeros" },
        { -2.5e-10, "-2.5e-10", "negative scientific" },
        { 1e100, "1e100", "three-digit exponent" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e308", "largest double" },
        { std::numeric_limits<double>::lowest(), "-1.7976931348623157e308", "most negative double" },
        { std::numeric_limits<double>::min(), "2.2250738585072014e-308", "smallest normal double" },
        { std::numeric_limits<double>::denorm_min(), "5e-324", "smallest subnormal double" },
        { std::numeric_limits<double>::quiet_NaN(), "null", "NaN is not a number text" },
        { std::numeric_limits<double>::infinity(), "null", "infinity is not a number text" },
        { -std::numeric_limits<double>::infinity(), "null", "negative infinity is not a number text" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(float_text(row.value), row.text) << row.reason;
        if (std::isfinite(row.value)) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read_back(float_text(row.value))),
                std::bit_cast<std::uint64_t>(row.value))
                << row.reason;
        }
    }
}

TEST(FloatText, AppendsToExistingText)
{
    std::string out = "[";
    append_float_text(out, 2.0);
    out.push_back(',');
    append_float_text(out, 0.25);
    EXPECT_EQ(out, "[2.0,0.25");
}

std::vector<double> sample_doubles()
{
    std::vector<double> values { 0.0, -0.0, 1.0, 0.1, 1e16, 1.5e-7, 1e-5, 1e-6, 1e15, 123.456,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min() };
    SeededRandom random(20240611);
    // Random bit patterns cover every exponent; random small decimals cover the common range.
    while (values.size() < 2000) {
        double value = std::bit_cast<double>(random_u64(random));
        if (std::isfinite(value)) values.push_back(value);
        values.push_back(static_cast<double>(random_below(random, 2000000)) / 1000.0);
    }
    return values;
}

TEST(FloatText, ShortestAndRoundTrips)
{
    for (double value : sample_doubles()) {
        std::string text = float_text(value);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(read_back(text)), std::bit_cast<std::uint64_t>(value)) << text;
        ASSERT_TRUE(text.find('.') != std::string::npos || text.find('e') != std::string::npos) << text;
        ASSERT_EQ(text.find('+'), std::string::npos) << text;
        // Shortest: the significant digits are exactly those of the shortest scientific form.
        char buffer[64];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
        std::string_view reference(buffer, static_cast<std::size_t>(end - buffer));
        auto significant = [](std::string_view s) {
            std::string digits;
            for (char c : s.substr(0, s.find('e')))
                if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
            while (!digits.empty() && digits.back() == '0')
                digits.pop_back();
            return digits;
        };
        ASSERT_EQ(significant(text), significant(reference)) << text;
    }
}

// Python's json module is an independent reader and writer: our texts must parse as floats
// and mean the same doubles as Python's own text for them.
TEST(FloatText, PythonJsonReadsTheSameDoubles)
{
    auto values = sample_doubles();
    std::string json = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) json.push_back(',');
        append_float_text(json, values[i]);
    }
    json.push_back(']');

    auto directory
        = std::filesystem::temp_directory_path() / ("velmora-float-" + new_uuid_v4(system_random()));
    std::filesystem::create_directories(directory);
    auto input = directory / "ours.json";
    auto output = directory / "python.txt";
    std::ofstream(input) << json;
    std::string script = "import json,sys\n"
                         "v=json.load(open(sys.argv[1]))\n"
                         "assert all(type(x) is float for x in v), 'integer parsed'\n"
                         "open(sys.argv[2],'w').write('\\n'.join(json.dumps(x) for x in v))\n";
    auto script_path = directory / "check.py";
    std::ofstream(script_path) << script;
    std::string command = "/usr/bin/python3 '" + script_path.string() + "' '" + input.string() + "' '"
        + output.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::ifstream lines(output);
    std::string line;
    std::size_t index = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(index, values.size());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read_back(line)), std::bit_cast<std::uint64_t>(values[index]))
            << line << " vs " << float_text(values[index]);
        ++index;
    }
    EXPECT_EQ(index, values.size());
    std::filesystem::remove_all(directory);
}

} // namespace
} // namespace velmora
