// velmora-desk-window.exe: the person's own program on a Windows desktop, for end-to-end tests
// that run velmora-node.exe there. It keeps one window over the whole desktop in the foreground
// and writes, one JSON line each, what that window was given:
//   {"event":"ready","width":W,"height":H,"foreground":true|false}
//   {"event":"key","vk":N,"down":true|false}     (system keys included)
//   {"event":"char","code":N}                    (one UTF-16 unit)
//   {"event":"move","x":X,"y":Y}                 (screen pixels)
// and answers these lines on its standard input, in order, one line each:
//   copy TEXT -> {"copied":true|false}   another program's copy of TEXT to the clipboard
//   paste     -> {"paste":"..."|null}    the clipboard's text
//   cursor    -> {"cursor":[X,Y]}        the cursor position
//   held VK   -> {"held":true|false}     whether the session holds that virtual key down
//   focus     -> {"focus":true|false}    brings the window to the foreground again
// The end of its input closes the window and ends the program.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <windows.h>

namespace {

constexpr UINT command_message = WM_APP + 1;
constexpr wchar_t class_name[] = L"VelmoraDeskWindow";

void write_line(const nlohmann::json& line)
{
    static std::mutex mutex;
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::wstring wide(const std::string& text)
{
    if (text.empty()) return {};
    const int length
        = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::string narrow(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string result(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

bool copy_text(HWND window, const std::string& text)
{
    const std::wstring value = wide(text);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (value.size() + 1) * sizeof(wchar_t));
    if (memory == nullptr) return false;
    auto* target = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(value.begin(), value.end(), target);
    target[value.size()] = L'\0';
    GlobalUnlock(memory);
    // Another program may hold the clipboard for a moment (the node reading its change).
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(window)) {
            EmptyClipboard();
            const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            CloseClipboard();
            if (!placed) GlobalFree(memory);
            return placed;
        }
        Sleep(20);
    }
    GlobalFree(memory);
    return false;
}

nlohmann::json pasted_text(HWND window)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(window)) {
            nlohmann::json text = nullptr;
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
                if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data)); units != nullptr) {
                    text = narrow(units);
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
            return text;
        }
        Sleep(20);
    }
    return nullptr;
}

bool bring_to_front(HWND window)
{
    ShowWindow(window, SW_SHOW);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    SetFocus(window);
    return GetForegroundWindow() == window;
}

void answer(HWND window, const std::string& line)
{
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (verb == "copy") {
        write_line({ { "copied", copy_text(window, rest) } });
    } else if (verb == "paste") {
        write_line({ { "paste", pasted_text(window) } });
    } else if (verb == "cursor") {
        POINT at {};
        GetCursorPos(&at);
        write_line({ { "cursor", { at.x, at.y } } });
    } else if (verb == "held") {
        const int key = std::atoi(rest.c_str());
        write_line({ { "held", (GetAsyncKeyState(key) & 0x8000) != 0 } });
    } else if (verb == "focus") {
        write_line({ { "focus", bring_to_front(window) } });
    } else {
        write_line({ { "error", "unknown command " + verb } });
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        write_line({ { "event", "key" }, { "vk", static_cast<int>(wparam) },
            { "down", message == WM_KEYDOWN || message == WM_SYSKEYDOWN } });
        return 0;
    case WM_CHAR:
        write_line({ { "event", "char" }, { "code", static_cast<int>(wparam) } });
        return 0;
    case WM_MOUSEMOVE: {
        POINT at { static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)) };
        ClientToScreen(window, &at);
        write_line({ { "event", "move" }, { "x", at.x }, { "y", at.y } });
        return 0;
    }
    case command_message: {
        std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lparam));
        answer(window, *line);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace

int main()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class {};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    if (RegisterClassW(&window_class) == 0) {
        write_line({ { "error", "could not register the window class" } });
        return 1;
    }
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, class_name, L"Velmora desk", WS_POPUP | WS_VISIBLE, left,
        top, width, height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        write_line({ { "error", "could not create the window" } });
        return 1;
    }
    const bool foreground = bring_to_front(window);
    write_line(
        { { "event", "ready" }, { "width", width }, { "height", height }, { "foreground", foreground } });

    // Each input line is answered on the window's thread, which owns the clipboard calls.
    std::thread([window] {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (line.empty()) continue;
            PostMessageW(
                window, command_message, 0, reinterpret_cast<LPARAM>(new std::string(std::move(line))));
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
    }).detach();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
