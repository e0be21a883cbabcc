#pragma once
// A fresh directory under the system's temporary folder, removed with everything in it.

#include <filesystem>
#include <random>
#include <string>

namespace velmora::testing {

class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::random_device entropy;
        for (;;) {
            m_path = std::filesystem::temp_directory_path() / ("velmora-state-" + std::to_string(entropy()));
            if (std::filesystem::create_directory(m_path)) break;
        }
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::filesystem::perms permissions_of(const std::filesystem::path& path)
{
    return std::filesystem::status(path).permissions();
}

} // namespace velmora::testing
