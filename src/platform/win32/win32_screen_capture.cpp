#include "platform/win32/win32_screen_capture.hpp"

#include "platform/win32/win32_text.hpp"

#include <charconv>
#include <cwctype>
#include <mutex>
#include <thread>
#include <windows.h>

namespace velmora::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct ScreenDcDeleter {
    void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
using ScreenDc = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcDeleter>;

struct MemoryDcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

Error gdi_error(std::string_view what)
{
    return win32::last_win32_error(what);
}

// A 32-bit top-down bitmap section selected into a memory context, kept while the size holds.
class Grabber {
public:
    Result<RgbaImage> grab(const CaptureDisplay& area)
    {
        if (area.width == 0 || area.height == 0) return fail("the display has no pixels");
        ScreenDc screen(GetDC(nullptr));
        if (!screen) return fail(gdi_error("could not open the screen"));
        if (!m_bitmap || m_width != area.width || m_height != area.height) {
            auto made = make_section(screen.get(), area.width, area.height);
            if (!made) return fail(std::move(made.error()));
        }
        // CAPTUREBLT brings layered windows along, as the user sees them.
        if (!BitBlt(m_memory.get(), 0, 0, static_cast<int>(area.width), static_cast<int>(area.height),
                screen.get(), area.x, area.y, SRCCOPY | CAPTUREBLT))
            return fail(gdi_error("the screen could not be copied"));
        GdiFlush();
        RgbaImage picture;
        picture.width = area.width;
        picture.height = area.height;
        picture.rgba.resize(static_cast<std::size_t>(area.width) * area.height * 4);
        const auto* in = static_cast<const std::uint8_t*>(m_pixels);
        std::uint8_t* out = picture.rgba.data();
        for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(area.width) * area.height; ++pixel) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255; // the screen has no transparency; GDI leaves this byte unset
            in += 4;
            out += 4;
        }
        return picture;
    }

    ~Grabber() { release(); }

private:
    Result<void> make_section(HDC screen, std::uint32_t width, std::uint32_t height)
    {
        release();
        MemoryDc memory(CreateCompatibleDC(screen));
        if (!memory) return fail(gdi_error("could not make a drawing context"));
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = -static_cast<LONG>(height); // rows top down, as RgbaImage keeps them
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        Bitmap bitmap(CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
        if (!bitmap || pixels == nullptr) return fail(gdi_error("could not make a bitmap for the capture"));
        m_previous = SelectObject(memory.get(), bitmap.get());
        m_memory = std::move(memory);
        m_bitmap = std::move(bitmap);
        m_pixels = pixels;
        m_width = width;
        m_height = height;
        return {};
    }

    // The bitmap leaves the context before either is deleted.
    void release()
    {
        if (m_memory && m_previous != nullptr) SelectObject(m_memory.get(), m_previous);
        m_previous = nullptr;
        m_bitmap.reset();
        m_memory.reset();
        m_pixels = nullptr;
    }

    MemoryDc m_memory;
    Bitmap m_bitmap;
    HGDIOBJ m_previous = nullptr;
    void* m_pixels = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

// Polls the display at a steady pace; a still screen is delivered again all the same.
class Win32Recorder final : public ScreenRecorder {
public:
    Win32Recorder(CaptureDisplay area, std::chrono::milliseconds interval)
        : m_area(area)
        , m_interval(interval)
    {
    }

    Result<void> start() override
    {
        m_started = true;
        m_next_due = Clock::now();
        return {};
    }

    RecorderWait next_frame(std::chrono::milliseconds timeout) override
    {
        if (!m_started) return { RecorderWaitStatus::Closed, {} };
        const auto now = Clock::now();
        if (m_next_due > now + timeout) {
            std::this_thread::sleep_for(timeout);
            return { RecorderWaitStatus::TimedOut, {} };
        }
        if (m_next_due > now) std::this_thread::sleep_until(m_next_due);
        m_next_due = std::max(m_next_due + m_interval, Clock::now());
        auto frame = m_grabber.grab(m_area);
        if (!frame) return { RecorderWaitStatus::TimedOut, {} };
        return { RecorderWaitStatus::Frame, std::move(*frame) };
    }

    Result<void> stop() override
    {
        m_started = false;
        return {};
    }

private:
    Grabber m_grabber;
    CaptureDisplay m_area;
    std::chrono::milliseconds m_interval;
    bool m_started = false;
    Clock::time_point m_next_due {};
};

// "\\.\DISPLAY2" is display 2; the number stays while the monitor stays connected.
std::uint32_t display_number(std::wstring_view device, std::uint32_t fallback)
{
    std::size_t digits = device.size();
    while (digits > 0 && std::iswdigit(device[digits - 1]) != 0)
        --digits;
    if (digits == device.size()) return fallback;
    const std::string number = win32::to_utf8(device.substr(digits));
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc {} && end == number.data() + number.size() ? value : fallback;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM context)
{
    auto& list = *reinterpret_cast<std::vector<CaptureDisplay>*>(context);
    MONITORINFOEXW info {};
    info.cbSize = sizeof(info);
    // A monitor whose facts cannot be read is left out.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT& area = info.rcMonitor;
    list.push_back({ display_number(info.szDevice, static_cast<std::uint32_t>(list.size() + 1)), area.left,
        area.top, static_cast<std::uint32_t>(area.right - area.left),
        static_cast<std::uint32_t>(area.bottom - area.top), (info.dwFlags & MONITORINFOF_PRIMARY) != 0 });
    return TRUE;
}

class Win32ScreenCapture final : public ScreenCapture {
public:
    explicit Win32ScreenCapture(Win32CaptureConfig config)
        : m_config(config)
    {
    }

    Result<std::vector<CaptureDisplay>> displays() override
    {
        std::vector<CaptureDisplay> list;
        if (!EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&list)))
            return fail(gdi_error("the monitors could not be listed"));
        return list;
    }

    Result<model::PixelPoint> pointer_position() override
    {
        POINT point {};
        if (!GetCursorPos(&point)) return fail(gdi_error("the pointer position could not be read"));
        return model::PixelPoint { point.x, point.y };
    }

    Result<RgbaImage> capture(const CaptureDisplay& area) override
    {
        std::lock_guard lock(m_mutex);
        return m_grabber.grab(area);
    }

    Result<std::unique_ptr<ScreenRecorder>> create_recorder(const CaptureDisplay& area) override
    {
        return std::unique_ptr<ScreenRecorder>(new Win32Recorder(area, m_config.recorder_interval));
    }

private:
    Win32CaptureConfig m_config;
    std::mutex m_mutex;
    Grabber m_grabber;
};

} // namespace

Result<std::unique_ptr<ScreenCapture>> make_win32_screen_capture(Win32CaptureConfig config)
{
    ScreenDc screen(GetDC(nullptr));
    if (!screen) return fail(gdi_error("could not open the screen"));
    return std::unique_ptr<ScreenCapture>(new Win32ScreenCapture(config));
}

} // namespace velmora::platform
