#include "model/state/atomic_write.hpp"

#include "base/log.hpp"

namespace velmora::model {

std::filesystem::path temporary_state_path(const std::filesystem::path& state_path)
{
    std::filesystem::path temporary = state_path;
    temporary.replace_extension("json.tmp");
    return temporary;
}

Result<void> write_state_file_atomically(
    FileOperations& files, const std::filesystem::path& state_path, std::span<const std::uint8_t> bytes)
{
    const std::filesystem::path temporary = temporary_state_path(state_path);

    auto file = files.open_private_for_writing(temporary);
    if (!file) return fail(Error::wrap("could not open temporary Velmora state", std::move(file.error())));

    // The file is closed when `file` goes out of scope, on every path below.
    std::span<const std::uint8_t> rest = bytes;
    while (!rest.empty()) {
        auto written = (*file)->write_some(rest);
        if (!written) return fail(Error::wrap("could not write Velmora state", std::move(written.error())));
        if (*written == 0 || *written > rest.size()) {
            return fail(Error::wrap("could not write Velmora state", Error("failed to write whole buffer")));
        }
        rest = rest.subspan(*written);
    }
    if (auto flushed = (*file)->flush(); !flushed) {
        return fail(Error::wrap("could not flush Velmora state", std::move(flushed.error())));
    }
    file->reset();

    if (auto renamed = files.rename_replacing(temporary, state_path); !renamed)
        return fail(std::move(renamed.error()));

    // The new file is in place once the rename returned; flushing the directory only makes
    // the rename survive a power cut. Reporting its failure as a failed save would tell the
    // caller that the old state is still there when it is not.
    std::filesystem::path directory = state_path.parent_path();
    if (directory.empty()) directory = ".";
    if (auto flushed = files.flush_directory(directory); !flushed) {
        VELMORA_WARN(log_targets::model, "state saved, but its directory could not be flushed: {}",
            flushed.error().chain_text());
    }
    return {};
}

} // namespace velmora::model
