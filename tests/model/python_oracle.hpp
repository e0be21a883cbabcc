#pragma once
// Runs Debian's own Python (the one with the packages the tests use as independent peers) on a
// script with some input, and returns what it printed.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace velmora::testing {

inline constexpr const char* system_python = "/usr/bin/python3";

inline bool system_python_available()
{
    return std::filesystem::exists(system_python);
}

// Writes `script` and `input` to temporary files, runs the script with the input on standard
// input and returns its standard output; nullopt when it could not be run or failed.
inline std::optional<std::string> run_system_python(std::string_view script, std::string_view input = {})
{
    namespace fs = std::filesystem;
    fs::path directory
        = fs::temp_directory_path() / ("velmora-oracle-" + std::to_string(std::random_device {}()));
    fs::create_directories(directory);
    fs::path script_path = directory / "oracle.py";
    fs::path input_path = directory / "input";
    std::ofstream(script_path, std::ios::binary) << script;
    std::ofstream(input_path, std::ios::binary) << input;
    std::string command
        = std::string(system_python) + " " + script_path.string() + " < " + input_path.string();
    std::optional<std::string> output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string text;
        char buffer[65536];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, count);
        if (pclose(pipe) == 0) output = std::move(text);
    }
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    return output;
}

} // namespace velmora::testing
