// Helpers start with CREATE_NO_WINDOW: a console program gets a console of its own that is
// never shown. Only the standard handles are inherited, through an explicit handle list, so the
// helper holds none of this program's sockets or files.

#include "platform/hidden_process.hpp"
#include "platform/win32/win32_command_line.hpp"
#include "platform/win32/win32_handle.hpp"
#include "platform/win32/win32_text.hpp"

#include <array>
#include <filesystem>
#include <span>
#include <vector>

namespace velmora::platform {
namespace {

class Win32HiddenProcess final : public HiddenProcess {
public:
    Win32HiddenProcess(win32::UniqueHandle process, DWORD id)
        : m_process(std::move(process))
        , m_id(id)
    {
    }
    // Closing the handle leaves the process running; nothing needs reaping on this system.

    Result<std::optional<int>> poll_exit() override
    {
        if (m_code) return m_code;
        const DWORD waited = ::WaitForSingleObject(m_process.get(), 0);
        if (waited == WAIT_TIMEOUT) return std::optional<int> {};
        if (waited != WAIT_OBJECT_0)
            return fail(win32::last_win32_error(fmt::format("could not wait for process {}", m_id)));
        DWORD code = 0;
        if (!::GetExitCodeProcess(m_process.get(), &code))
            return fail(
                win32::last_win32_error(fmt::format("could not read the exit code of process {}", m_id)));
        m_code = static_cast<int>(code);
        return m_code;
    }

    void kill_and_wait() override
    {
        if (m_code) return;
        // A process that ended meanwhile refuses to be terminated; the wait returns at once.
        ::TerminateProcess(m_process.get(), 1);
        ::WaitForSingleObject(m_process.get(), INFINITE);
        m_code = -1;
    }

    long id() const override { return static_cast<long>(m_id); }

private:
    win32::UniqueHandle m_process;
    DWORD m_id;
    std::optional<int> m_code;
};

// An inheritable handle of the NUL device, for discarded output.
win32::UniqueHandle open_null_device()
{
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    return win32::UniqueHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// An inheritable copy of one of this process's standard handles; empty where it has none (a
// windowed program).
win32::UniqueHandle inheritable_copy(DWORD which)
{
    const HANDLE own = ::GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(
            ::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return {};
    return win32::UniqueHandle(copy);
}

class AttributeList {
public:
    Result<void> init_with_handles(std::span<const HANDLE> handles)
    {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!::InitializeProcThreadAttributeList(m_list, 1, 0, &size)) {
            m_list = nullptr;
            return fail(win32::last_win32_error("could not prepare the helper's handles"));
        }
        m_handles.assign(handles.begin(), handles.end());
        if (!::UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                m_handles.size() * sizeof(HANDLE), nullptr, nullptr))
            return fail(win32::last_win32_error("could not prepare the helper's handles"));
        return {};
    }
    AttributeList() = default;
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList()
    {
        if (m_list != nullptr) ::DeleteProcThreadAttributeList(m_list);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

private:
    std::vector<std::byte> m_storage;
    std::vector<HANDLE> m_handles;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

} // namespace

Result<std::unique_ptr<HiddenProcess>> start_hidden_process(const HiddenCommand& command)
{
    const std::wstring program = win32::to_wide(command.program);
    if (!std::filesystem::path(program).is_absolute() || command.program.find('"') != std::string::npos)
        return fail_format("{}: a helper program is started only by its absolute path", command.program);
    std::wstring line = win32::to_wide(win32::command_line(command.program, command.arguments));

    std::array<win32::UniqueHandle, 3> standard;
    if (command.discard_output) {
        standard[0] = open_null_device();
        standard[1] = open_null_device();
        standard[2] = open_null_device();
    } else {
        standard[0] = inheritable_copy(STD_INPUT_HANDLE);
        standard[1] = inheritable_copy(STD_OUTPUT_HANDLE);
        standard[2] = inheritable_copy(STD_ERROR_HANDLE);
    }
    std::vector<HANDLE> inherited;
    for (const auto& handle : standard)
        if (handle) inherited.push_back(handle.get());

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard[0].get();
    startup.StartupInfo.hStdOutput = standard[1].get();
    startup.StartupInfo.hStdError = standard[2].get();
    AttributeList attributes;
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (!inherited.empty()) {
        if (auto prepared = attributes.init_with_handles(inherited); !prepared)
            return fail(std::move(prepared.error()));
        startup.lpAttributeList = attributes.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION started {};
    // The program path is given apart from the line, so no search along PATH takes place.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
            flags, nullptr, nullptr, &startup.StartupInfo, &started))
        return fail(win32::last_win32_error("could not start " + command.program));
    ::CloseHandle(started.hThread);
    return std::unique_ptr<HiddenProcess>(
        std::make_unique<Win32HiddenProcess>(win32::UniqueHandle(started.hProcess), started.dwProcessId));
}

} // namespace velmora::platform
