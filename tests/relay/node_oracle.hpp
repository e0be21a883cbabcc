#pragma once
// Runs the front end's Node on a script with some input and returns what it printed: Node's
// WHATWG URL class is an independent parser to compare ours with.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace velmora::testing {

inline constexpr const char* system_node = "/usr/bin/node";

inline bool system_node_available()
{
    return std::filesystem::exists(system_node);
}

// nullopt when Node could not be run or failed.
inline std::optional<std::string> run_system_node(std::string_view script, std::string_view input)
{
    namespace fs = std::filesystem;
    fs::path directory
        = fs::temp_directory_path() / ("velmora-node-" + std::to_string(std::random_device {}()));
    fs::create_directories(directory);
    fs::path script_path = directory / "oracle.js";
    fs::path input_path = directory / "input";
    std::ofstream(script_path, std::ios::binary) << script;
    std::ofstream(input_path, std::ios::binary) << input;
    std::string command = std::string(system_node) + " " + script_path.string() + " < " + input_path.string();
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
