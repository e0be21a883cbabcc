// Fuzz target: any bytes as state.json, loaded through the strict JSON reader from in-memory files.
//
// Every input must load or fail without a crash, a sanitizer report or unbounded work, and:
// - a failed load leaves the file exactly as it was and writes nothing, so a damaged file is
//   never replaced;
// - no error quotes a key-like token of 30 or more characters from the file: keys and secrets
//   are base64 text, and the start-up error is logged;
// - a loaded state saves to a text that reads back equal.

#include "base/environment.hpp"
#include "base/random.hpp"
#include "model/device_name.hpp"
#include "model/state/state_file.hpp"
#include "platform/data_protection.hpp"
#include "platform/sim/memory_file_operations.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t key_like_length = 30;

bool is_key_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '+' || c == '/' || c == '=';
}

// True when `error` holds a run of key characters of the given length that `input` holds too.
bool quotes_key_like_token(std::string_view error, std::string_view input)
{
    std::size_t start = 0;
    while (start < error.size()) {
        while (start < error.size() && !is_key_character(error[start]))
            ++start;
        std::size_t end = start;
        while (end < error.size() && is_key_character(error[end]))
            ++end;
        for (std::size_t at = start; at + key_like_length <= end; ++at) {
            if (input.find(error.substr(at, key_like_length)) != std::string_view::npos) return true;
        }
        start = end;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    using platform::sim::FileOperation;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path path = "/data/state.json";

    platform::sim::MemoryFileOperations files;
    files.put_directory("/data");
    files.put_file(path, input);
    auto protector = platform::make_plain_data_protector();
    FakeEnvironment environment { { "VELMORA_DEVICE_NAME", "Desk" } };
    model::FixedHostName host_name { "host-a" };
    SeededRandom random { 1 };
    model::StateFileServices services { files, *protector, environment, host_name, random };

    auto loaded = model::load_persisted_state(path, services);
    if (!loaded) {
        const std::string error = loaded.error().chain_text();
        if (error.empty()) std::abort();
        if (files.file(path) != input || files.calls(FileOperation::Open) != 0) std::abort();
        if (quotes_key_like_token(error, input)) std::abort();
        return 0;
    }
    auto text = model::persisted_state_file_text(*loaded, *protector);
    if (!text) std::abort();
    auto again = model::read_persisted_state_file_text(*text, *protector);
    if (!again || !(again->state == *loaded)) std::abort();
    return 0;
}
