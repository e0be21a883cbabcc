#include "evtap/win32/win32_hook_backend.hpp"

#include "base/log.hpp"
#include "evtap/win32/win32_hook_messages.hpp"
#include "evtap/win32/win32_key_text.hpp"
#include "win32/win32_dpi_scope.hpp"

#include <atomic>
#include <chrono>
#include <mutex>

namespace velmora::evtap::win32 {
namespace {

class Win32HookBackend;

// What the hook procedure of the running thread hands its events to: each hook thread has its
// own, so the two hooks keep two callbacks apart.
struct HookCell {
    const HookCallback* callback = nullptr;
    Win32HookBackend* backend = nullptr;
    // Set while the callback runs: a re-entered procedure lets its event pass.
    bool busy = false;
};

thread_local HookCell* t_cell = nullptr;

// Restores the thread's earlier cell, so a hook run ending leaves no dangling pointer.
class CellInstall {
public:
    explicit CellInstall(HookCell& cell)
        : m_previous(std::exchange(t_cell, &cell))
    {
    }
    ~CellInstall() { t_cell = m_previous; }
    CellInstall(const CellInstall&) = delete;
    CellInstall& operator=(const CellInstall&) = delete;

private:
    HookCell* m_previous;
};

struct HookDeleter {
    void operator()(HHOOK hook) const noexcept { UnhookWindowsHookEx(hook); }
};
using HookHandle = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookDeleter>;

enum class Answer : std::uint8_t { Pass, Swallow };

class Win32HookBackend final : public HookBackend {
public:
    explicit Win32HookBackend(Win32HookConfig config)
        : m_key_text_wanted(config.key_text)
        , m_injector(std::move(config.send))
    {
    }

    std::expected<void, HookError> run_hook(
        HookKind kind, HookCallback callback, const async::StopFlag& stop) override
    {
        const velmora::win32::PhysicalPixelsScope physical;
        // Gives the thread its message queue before anyone may post to it.
        MSG message {};
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        HookCell cell { &callback, this, false };
        const CellInstall installed(cell);
        const bool keyboard = kind == HookKind::Keyboard;
        HookHandle hook(SetWindowsHookExW(keyboard ? WH_KEYBOARD_LL : WH_MOUSE_LL,
            keyboard ? keyboard_procedure : mouse_procedure, nullptr, 0));
        if (!hook) {
            const auto code = static_cast<std::uint32_t>(GetLastError());
            return std::unexpected(keyboard ? HookError::key_hook(code) : HookError::mouse_hook(code));
        }
        const DWORD thread = GetCurrentThreadId();
        const auto woken = stop.on_stop([thread] { PostThreadMessageW(thread, WM_QUIT, 0, 0); });
        // The hook procedures run inside this wait.
        while (!stop.stop_requested()) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0 || got == -1) break;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return {};
    }

    std::expected<void, SimulateError> inject_event(const HookEventKind& kind) override
    {
        std::lock_guard lock(m_injector_mutex);
        return m_injector.inject(kind);
    }

    std::size_t release_held_injected_input() override
    {
        std::lock_guard lock(m_injector_mutex);
        return m_injector.release_held();
    }

    SwallowModel swallow_model() const override { return SwallowModel::PerEvent; }

    using HookBackend::set_swallowing;
    Result<void> set_swallowing(Swallowing swallowing, std::uint64_t) override
    {
        m_swallowing.store(swallowing, std::memory_order_release);
        return {};
    }

    Swallowing swallowing() const override { return m_swallowing.load(std::memory_order_acquire); }

    std::optional<Move> cursor_position() const override
    {
        std::lock_guard lock(m_cursor_mutex);
        return m_cursor;
    }

    model::Platform platform() const override { return model::Platform::Windows; }

private:
    static LRESULT CALLBACK keyboard_procedure(int code, WPARAM message, LPARAM data)
    {
        if (code == HC_ACTION && t_cell != nullptr && !t_cell->busy) {
            const auto& record = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
            if (auto kind = translate_keyboard_message(message, record)) {
                std::optional<std::string> text;
                if (std::holds_alternative<KeyDown>(*kind)) text = t_cell->backend->key_text(record);
                if (dispatch(*t_cell, std::move(*kind), std::move(text), keyboard_origin(record))
                    == Answer::Swallow)
                    return 1;
            }
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    static LRESULT CALLBACK mouse_procedure(int code, WPARAM message, LPARAM data)
    {
        if (code == HC_ACTION && t_cell != nullptr && !t_cell->busy) {
            const auto& record = *reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
            if (auto kind = translate_mouse_message(message, record)) {
                const auto* move = std::get_if<Move>(&*kind);
                const std::optional<Move> moved = move != nullptr ? std::optional(*move) : std::nullopt;
                if (dispatch(*t_cell, std::move(*kind), {}, mouse_origin(record)) == Answer::Swallow)
                    return 1;
                // Only a move that passes moves the cursor: while input is away every move is
                // swallowed, the cursor stays, and a move's offset from it is the hand's.
                if (moved) t_cell->backend->saw_cursor(*moved);
            }
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    static Answer dispatch(
        HookCell& cell, HookEventKind kind, std::optional<std::string> text, EventOrigin origin)
    {
        cell.busy = true;
        Answer answer = Answer::Pass;
        try {
            HookEvent event { std::move(kind), std::chrono::system_clock::now(), std::move(text), origin };
            if (!(*cell.callback)(std::move(event))) answer = Answer::Swallow;
        } catch (const std::exception& error) {
            // Nothing may unwind through Windows' call of the procedure.
            VELMORA_WARN(log_targets::input, "the input hook's callback failed: {}", error.what());
        } catch (...) {
            VELMORA_WARN(log_targets::input, "the input hook's callback failed");
        }
        cell.busy = false;
        return answer;
    }

    std::optional<std::string> key_text(const KBDLLHOOKSTRUCT& record)
    {
        if (!m_key_text_wanted) return std::nullopt;
        return m_key_text.text_for(record.vkCode, record.scanCode);
    }

    void saw_cursor(Move move)
    {
        std::lock_guard lock(m_cursor_mutex);
        m_cursor = move;
    }

    const bool m_key_text_wanted;
    KeyText m_key_text;
    std::mutex m_injector_mutex;
    Win32Injector m_injector;
    std::atomic<Swallowing> m_swallowing { Swallowing::Off };
    mutable std::mutex m_cursor_mutex;
    std::optional<Move> m_cursor;
};

} // namespace

Result<std::unique_ptr<HookBackend>> make_win32_hook_backend(Win32HookConfig config)
{
    return std::make_unique<Win32HookBackend>(std::move(config));
}

} // namespace velmora::evtap::win32
