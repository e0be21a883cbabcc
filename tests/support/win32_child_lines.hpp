#pragma once
// A Windows child program with its standard input and output as pipes, one line at a time
// (testing::NodeLines), for a test that drives a program such as velmora-node.exe. Standard error
// goes to a file. Every read is bounded; the child is killed and waited for when the object goes,
// also after a failed assertion.

#include "support/node_driver.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace velmora::testing {

class Win32ChildLines final : public NodeLines {
public:
    // `command_line` as CreateProcessW takes it; the child inherits this process's environment.
    // Null when the program could not be started.
    static std::unique_ptr<Win32ChildLines> start(
        const std::wstring& command_line, const std::filesystem::path& errors)
    {
        std::unique_ptr<Win32ChildLines> child(new Win32ChildLines());
        if (!child->launch(command_line, errors)) return nullptr;
        return child;
    }

    ~Win32ChildLines() override
    {
        close_input();
        if (m_process != nullptr) {
            if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, INFINITE);
        }
        if (m_reader.joinable()) m_reader.join();
        for (HANDLE handle : { m_process, m_output })
            if (handle != nullptr) CloseHandle(handle);
    }
    Win32ChildLines(const Win32ChildLines&) = delete;
    Win32ChildLines& operator=(const Win32ChildLines&) = delete;

    bool write_line(std::string_view line) override
    {
        if (m_input == nullptr) return false;
        std::string text(line);
        text += '\n';
        DWORD written = 0;
        return WriteFile(m_input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
            && written == text.size();
    }

    std::optional<std::string> read_line(std::chrono::milliseconds limit) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [this] { return !m_lines.empty() || m_ended; });
        if (m_lines.empty()) return std::nullopt;
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        return line;
    }

    // The child sees the end of its input.
    void close_input()
    {
        if (m_input != nullptr) CloseHandle(m_input);
        m_input = nullptr;
    }

    // The exit code, or nullopt when the child is still running after `limit`.
    std::optional<DWORD> wait_exit(std::chrono::milliseconds limit)
    {
        if (WaitForSingleObject(m_process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        return code;
    }

private:
    Win32ChildLines() = default;

    bool launch(const std::wstring& command_line, const std::filesystem::path& errors)
    {
        SECURITY_ATTRIBUTES inherited { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
        HANDLE child_input = nullptr;
        HANDLE child_output = nullptr;
        if (!CreatePipe(&child_input, &m_input, &inherited, 0)) return false;
        if (!CreatePipe(&m_output, &child_output, &inherited, 0)) {
            CloseHandle(child_input);
            return false;
        }
        // Only the child's ends are inherited.
        SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        HANDLE child_errors = CreateFileW(errors.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
            &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_input;
        startup.hStdOutput = child_output;
        startup.hStdError = child_errors;
        PROCESS_INFORMATION process {};
        std::wstring writable = command_line;
        const bool started = CreateProcessW(
            nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        for (HANDLE handle : { child_input, child_output, child_errors })
            if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        if (!started) return false;
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        m_reader = std::thread([this] { read_output(); });
        return true;
    }

    // Splits the output into lines until the child closes it.
    void read_output()
    {
        std::string pending;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(m_output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            std::vector<std::string> complete;
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::string line = pending.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                complete.push_back(std::move(line));
                pending.erase(0, end + 1);
            }
            std::lock_guard lock(m_mutex);
            for (std::string& line : complete)
                m_lines.push_back(std::move(line));
            m_changed.notify_all();
        }
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;
    bool m_ended = false;
};

} // namespace velmora::testing
