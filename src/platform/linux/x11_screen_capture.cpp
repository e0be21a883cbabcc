#include "platform/linux/x11_screen_capture.hpp"

#include "platform/linux/x11_event_wait.hpp"
#include "platform/linux/x11_transfer_window.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <bit>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>

namespace velmora::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct ImageDeleter {
    void operator()(XImage* image) const
    {
        if (image != nullptr) XDestroyImage(image);
    }
};
using ImageHandle = std::unique_ptr<XImage, ImageDeleter>;

// A shared-memory image attached to the server; everything undone in reverse order.
class ShmImage {
public:
    static std::unique_ptr<ShmImage> create(
        x11::XConnection& connection, std::uint32_t width, std::uint32_t height)
    {
        Display* display = connection.display();
        auto image = std::unique_ptr<ShmImage>(new ShmImage(display));
        const int screen = DefaultScreen(display);
        image->m_image.reset(XShmCreateImage(display, DefaultVisual(display, screen),
            DefaultDepth(display, screen), ZPixmap, nullptr, &image->m_segment, width, height));
        if (!image->m_image) return nullptr;
        const std::size_t size = static_cast<std::size_t>(image->m_image->bytes_per_line) * height;
        image->m_segment.shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (image->m_segment.shmid < 0) return nullptr;
        void* address = ::shmat(image->m_segment.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) return nullptr;
        image->m_segment.shmaddr = static_cast<char*>(address);
        image->m_image->data = image->m_segment.shmaddr;
        image->m_segment.readOnly = False;
        (void)connection.take_errors();
        if (!XShmAttach(display, &image->m_segment)) return nullptr;
        if (!connection.sync_and_take_errors().empty()) return nullptr;
        image->m_attached = true;
        // Marked for removal now, so the segment goes away with the last detach even if we crash.
        ::shmctl(image->m_segment.shmid, IPC_RMID, nullptr);
        image->m_segment.shmid = -1;
        return image;
    }

    ~ShmImage()
    {
        if (m_attached) {
            XShmDetach(m_display, &m_segment);
            XSync(m_display, False);
        }
        if (m_image) {
            // The data is the shared segment, not Xlib's to free.
            m_image->data = nullptr;
            m_image.reset();
        }
        if (m_segment.shmaddr != nullptr) ::shmdt(m_segment.shmaddr);
        if (m_segment.shmid >= 0) ::shmctl(m_segment.shmid, IPC_RMID, nullptr);
    }

    XImage* image() const { return m_image.get(); }
    XShmSegmentInfo* segment() { return &m_segment; }

private:
    explicit ShmImage(Display* display)
        : m_display(display)
    {
        m_segment.shmid = -1;
        m_segment.shmaddr = nullptr;
    }
    Display* m_display;
    XShmSegmentInfo m_segment {};
    ImageHandle m_image;
    bool m_attached = false;
};

int mask_shift(unsigned long mask)
{
    return mask == 0 ? 0 : std::countr_zero(mask);
}

// Into `reused` when given: a frame the size of the last takes no fresh memory.
Result<RgbaImage> to_rgba(const XImage& image, std::vector<std::uint8_t> reused = {})
{
    if (image.bits_per_pixel != 32 || image.byte_order != LSBFirst)
        return fail_format("unsupported screen pixel format ({} bits per pixel)", image.bits_per_pixel);
    const int red_shift = mask_shift(image.red_mask);
    const int green_shift = mask_shift(image.green_mask);
    const int blue_shift = mask_shift(image.blue_mask);
    RgbaImage picture;
    picture.rgba = std::move(reused);
    picture.width = static_cast<std::uint32_t>(image.width);
    picture.height = static_cast<std::uint32_t>(image.height);
    picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
    std::uint8_t* out = picture.rgba.data();
    for (int row = 0; row < image.height; ++row) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(
            image.data + static_cast<std::size_t>(row) * image.bytes_per_line);
        for (int column = 0; column < image.width; ++column) {
            const std::uint32_t pixel = in[column];
            *out++ = static_cast<std::uint8_t>(pixel >> red_shift);
            *out++ = static_cast<std::uint8_t>(pixel >> green_shift);
            *out++ = static_cast<std::uint8_t>(pixel >> blue_shift);
            *out++ = 255;
        }
    }
    return picture;
}

// One connection and, when the server offers it, a reusable shared-memory image.
class Grabber {
public:
    Grabber(x11::XConnection connection, bool use_shared_memory)
        : m_connection(std::move(connection))
        , m_shared_memory(use_shared_memory && XShmQueryExtension(m_connection.display()))
    {
    }

    Display* display() const { return m_connection.display(); }

    Result<RgbaImage> grab(const CaptureDisplay& area, std::vector<std::uint8_t> reused = {})
    {
        if (m_connection.lost()) return fail("the connection to the X server was lost");
        Display* display = m_connection.display();
        const Window root = DefaultRootWindow(display);
        if (m_shared_memory) {
            if (!m_shm || m_shm_width != area.width || m_shm_height != area.height) {
                m_shm.reset();
                m_shm = ShmImage::create(m_connection, area.width, area.height);
                m_shm_width = area.width;
                m_shm_height = area.height;
                // A server that refuses our segment (another host, no permission) gets XGetImage.
                if (!m_shm) m_shared_memory = false;
            }
            if (m_shm) {
                (void)m_connection.take_errors();
                if (XShmGetImage(display, root, m_shm->image(), area.x, area.y, AllPlanes)
                    && m_connection.take_errors().empty())
                    return to_rgba(*m_shm->image(), std::move(reused));
                return fail("the X server refused the screen capture");
            }
        }
        (void)m_connection.take_errors();
        ImageHandle image(
            XGetImage(display, root, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap));
        if (!image) return fail("the X server refused the screen capture");
        return to_rgba(*image, std::move(reused));
    }

private:
    x11::XConnection m_connection;
    bool m_shared_memory;
    std::unique_ptr<ShmImage> m_shm;
    std::uint32_t m_shm_width = 0;
    std::uint32_t m_shm_height = 0;
};

// Polls the display at a steady pace; a still screen is delivered again all the same.
class X11Recorder final : public ScreenRecorder {
public:
    X11Recorder(std::unique_ptr<Grabber> grabber, CaptureDisplay area, std::chrono::milliseconds interval)
        : m_grabber(std::move(grabber))
        , m_area(area)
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
        auto frame = m_grabber->grab(m_area, std::move(m_spare));
        if (!frame) return { RecorderWaitStatus::TimedOut, {} };
        return { RecorderWaitStatus::Frame, std::move(*frame) };
    }

    Result<void> stop() override
    {
        m_started = false;
        return {};
    }

    void reuse(std::vector<std::uint8_t> pixels) override
    {
        if (pixels.capacity() > m_spare.capacity()) m_spare = std::move(pixels);
    }

private:
    std::unique_ptr<Grabber> m_grabber;
    // One frame's pixels handed back, for the next grab.
    std::vector<std::uint8_t> m_spare;
    CaptureDisplay m_area;
    std::chrono::milliseconds m_interval;
    bool m_started = false;
    Clock::time_point m_next_due {};
};

class X11ScreenCapture final : public ScreenCapture {
public:
    X11ScreenCapture(X11CaptureConfig config, x11::XConnection connection)
        : m_config(std::move(config))
        , m_grabber(std::move(connection), m_config.use_shared_memory)
    {
    }

    Result<std::vector<CaptureDisplay>> displays() override
    {
        std::lock_guard lock(m_mutex);
        Display* display = m_grabber.display();
        const Window root = DefaultRootWindow(display);
        std::vector<CaptureDisplay> list;
        int event_base = 0;
        int error_base = 0;
        if (XRRQueryExtension(display, &event_base, &error_base)) {
            int count = 0;
            XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
            for (int index = 0; index < count; ++index) {
                const XRRMonitorInfo& monitor = monitors[index];
                list.push_back({ static_cast<std::uint32_t>(monitor.name), monitor.x, monitor.y,
                    static_cast<std::uint32_t>(monitor.width), static_cast<std::uint32_t>(monitor.height),
                    monitor.primary != 0 });
            }
            if (monitors != nullptr) XRRFreeMonitors(monitors);
        }
        if (list.empty()) {
            const int screen = DefaultScreen(display);
            list.push_back({ 0, 0, 0, static_cast<std::uint32_t>(DisplayWidth(display, screen)),
                static_cast<std::uint32_t>(DisplayHeight(display, screen)), true });
        }
        return list;
    }

    Result<model::PixelPoint> pointer_position() override
    {
        std::lock_guard lock(m_mutex);
        Display* display = m_grabber.display();
        Window root_return = None;
        Window child = None;
        int root_x = 0;
        int root_y = 0;
        int window_x = 0;
        int window_y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &root_x, &root_y,
                &window_x, &window_y, &mask))
            return fail("the pointer is on another screen");
        return model::PixelPoint { root_x, root_y };
    }

    Result<RgbaImage> capture(const CaptureDisplay& area) override
    {
        std::lock_guard lock(m_mutex);
        return m_grabber.grab(area);
    }

    Result<std::unique_ptr<ScreenRecorder>> create_recorder(const CaptureDisplay& area) override
    {
        auto display = x11::open_x_connection(m_config.display_name);
        if (!display) return fail(std::move(display.error()));
        return std::unique_ptr<ScreenRecorder>(
            new X11Recorder(std::make_unique<Grabber>(std::move(*display), m_config.use_shared_memory), area,
                m_config.recorder_interval));
    }

private:
    X11CaptureConfig m_config;
    std::mutex m_mutex;
    Grabber m_grabber;
};

} // namespace

Result<std::unique_ptr<ScreenCapture>> make_x11_screen_capture(X11CaptureConfig config)
{
    auto display = x11::open_x_connection(config.display_name);
    if (!display) return fail(std::move(display.error()));
    return std::unique_ptr<ScreenCapture>(new X11ScreenCapture(std::move(config), std::move(*display)));
}

} // namespace velmora::platform
