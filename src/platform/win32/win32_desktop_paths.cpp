#include "platform/win32/win32_desktop_paths.hpp"

#include "platform/desktop_paths.hpp"
#include "platform/win32/win32_text.hpp"

#include <shlobj.h>
#include <vector>

namespace velmora::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id)
{
    wchar_t* path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && path != nullptr && path[0] != L'\0') folder = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    return folder;
}

// A call that fills a buffer and returns the length it needs when the buffer is too small.
template <typename Call> std::optional<std::string> system_folder(Call call)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = call(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) return win32::to_utf8(std::wstring_view(buffer.data(), length));
        buffer.resize(length);
    }
}

} // namespace

Result<std::string> runtime_directory()
{
    // Per user and kept on this computer; the temporary folder stands in where the shell has
    // no such folder.
    if (auto local = known_folder(FOLDERID_LocalAppData))
        return win32::to_utf8((*local / L"Velmora").native());
    std::wstring temporary(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
    temporary.resize(length);
    return win32::to_utf8((std::filesystem::path(temporary) / L"velmora").native());
}

std::string config_home()
{
    auto roaming = known_folder(FOLDERID_RoamingAppData);
    return roaming ? win32::to_utf8(roaming->native()) : std::string();
}

model::UserDataFolders user_data_folders(const Environment&)
{
    return win32::known_user_data_folders();
}

std::string program_path()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return "velmora.exe";
        // A path that filled the buffer may have been cut.
        if (length < buffer.size()) return win32::to_utf8(std::wstring_view(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

namespace win32 {

model::UserDataFolders known_user_data_folders()
{
    return { .roaming = known_folder(FOLDERID_RoamingAppData), .local = known_folder(FOLDERID_LocalAppData) };
}

std::optional<std::string> system_directory()
{
    return system_folder([](wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); });
}

std::optional<std::string> windows_directory()
{
    return system_folder(
        [](wchar_t* buffer, UINT size) { return ::GetSystemWindowsDirectoryW(buffer, size); });
}

} // namespace win32

} // namespace velmora::platform
