// The first launch creates a named mutex and a message-only window; a later launch that finds
// the mutex taken finds the window and sends it "activate" (WM_COPYDATA). Both names carry a
// digest of the runtime directory, so each user (and each test's directory) has its own.

#include "base/async/program_thread.hpp"
#include "base/log.hpp"
#include "platform/single_instance.hpp"
#include "platform/win32/win32_handle.hpp"
#include "platform/win32/win32_text.hpp"

#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <future>
#include <thread>

namespace velmora::platform {
namespace {

// A tag of this program's own, so another program's WM_COPYDATA is not taken for a launch.
constexpr ULONG_PTR activate_tag = 0x564c4d41; // "VLMA"
constexpr std::string_view activate_text = "activate";
// The first launch holds the mutex a moment before its window exists.
constexpr auto find_patience = std::chrono::seconds(5);
constexpr auto retry_pause = std::chrono::milliseconds(50);
constexpr UINT answer_limit_ms = 5000;

// FNV-1a over the folded path: stable across builds and versions, unlike std::hash.
std::string directory_digest(const std::string& directory)
{
    std::wstring folded = win32::to_wide(directory);
    if (!folded.empty()) ::CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    while (!folded.empty() && (folded.back() == L'\\' || folded.back() == L'/'))
        folded.pop_back();
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::uint8_t byte : win32::to_utf8(folded)) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return fmt::format("{:016x}", hash);
}

std::wstring mutex_name(const std::string& digest)
{
    // "Local\": this logon session's namespace.
    return win32::to_wide("Local\\Velmora-instance-" + digest);
}

std::wstring window_class_name(const std::string& digest)
{
    return win32::to_wide("VelmoraInstance-" + digest);
}

class Win32InstanceGuard final : public InstanceGuard {
public:
    Win32InstanceGuard(win32::UniqueHandle mutex, std::wstring class_name, std::function<void()> on_activate)
        : m_mutex(std::move(mutex))
        , m_class_name(std::move(class_name))
        , m_on_activate(std::move(on_activate))
    {
    }

    // Starts the window's thread and waits until the window exists (or could not be made).
    Result<void> start()
    {
        std::promise<Result<void>> ready;
        auto created = ready.get_future();
        m_thread = std::thread([this, ready = std::move(ready)]() mutable {
            async::set_current_thread_name("velmora-instance");
            serve(ready);
        });
        auto outcome = created.get();
        if (!outcome) m_thread.join();
        return outcome;
    }

    ~Win32InstanceGuard() override
    {
        if (!m_thread.joinable()) return;
        ::PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
        m_thread.join();
    }

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        if (message == WM_COPYDATA) {
            auto* guard = reinterpret_cast<Win32InstanceGuard*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (guard == nullptr || data == nullptr || data->dwData != activate_tag
                || std::string_view(static_cast<const char*>(data->lpData), data->cbData) != activate_text)
                return FALSE;
            VELMORA_INFO(log_targets::lib, "another launch asked this one to come to the front");
            if (guard->m_on_activate) guard->m_on_activate();
            return TRUE;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    void serve(std::promise<Result<void>>& ready)
    {
        m_thread_id = ::GetCurrentThreadId();
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = m_class_name.c_str();
        if (::RegisterClassExW(&window_class) == 0) {
            ready.set_value(fail(win32::last_win32_error("could not register the instance window")));
            return;
        }
        const HWND window = ::CreateWindowExW(
            0, m_class_name.c_str(), L"Velmora", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
        if (window == nullptr) {
            ready.set_value(fail(win32::last_win32_error("could not create the instance window")));
            ::UnregisterClassW(m_class_name.c_str(), instance);
            return;
        }
        // The message queue exists now, so the WM_QUIT of the destructor cannot be lost.
        MSG message {};
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        ready.set_value({});
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::DestroyWindow(window);
        ::UnregisterClassW(m_class_name.c_str(), instance);
    }

    win32::UniqueHandle m_mutex;
    std::wstring m_class_name;
    std::function<void()> m_on_activate;
    std::thread m_thread;
    DWORD m_thread_id = 0;
};

Result<void> activate_first(const std::wstring& class_name)
{
    const auto deadline = std::chrono::steady_clock::now() + find_patience;
    for (;;) {
        if (const HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr)) {
            // A launch the user just made may hand the foreground on; the running one cannot
            // take it by itself.
            DWORD first_process = 0;
            ::GetWindowThreadProcessId(window, &first_process);
            if (first_process != 0) ::AllowSetForegroundWindow(first_process);
            COPYDATASTRUCT data {};
            data.dwData = activate_tag;
            data.cbData = static_cast<DWORD>(activate_text.size());
            data.lpData = const_cast<char*>(activate_text.data());
            DWORD_PTR answer = FALSE;
            if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                    SMTO_ABORTIFHUNG | SMTO_BLOCK, answer_limit_ms, &answer)
                == 0)
                return fail(win32::last_win32_error("could not reach the running Velmora"));
            if (answer != TRUE) return fail("the running Velmora did not answer");
            return {};
        }
        if (std::chrono::steady_clock::now() >= deadline) return fail("could not reach the running Velmora");
        std::this_thread::sleep_for(retry_pause);
    }
}

} // namespace

Result<InstanceClaim> claim_single_instance(const std::string& directory, std::function<void()> on_activate)
{
    // Other parts keep their files there; the instance itself needs no file.
    if (!::CreateDirectoryW(win32::to_wide(directory).c_str(), nullptr)
        && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return fail(win32::last_win32_error("could not create " + directory));
    const std::string digest = directory_digest(directory);
    win32::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, mutex_name(digest).c_str()));
    const DWORD created = ::GetLastError();
    if (!mutex) return fail(win32::win32_error("could not create the instance mutex", created));
    if (created == ERROR_ALREADY_EXISTS) {
        mutex.reset();
        if (auto activated = activate_first(window_class_name(digest)); !activated)
            return fail(std::move(activated.error()));
        return InstanceClaim { ActivatedOtherInstance {} };
    }
    auto guard = std::make_unique<Win32InstanceGuard>(
        std::move(mutex), window_class_name(digest), std::move(on_activate));
    if (auto started = guard->start(); !started) return fail(std::move(started.error()));
    return InstanceClaim { std::unique_ptr<InstanceGuard>(std::move(guard)) };
}

} // namespace velmora::platform
