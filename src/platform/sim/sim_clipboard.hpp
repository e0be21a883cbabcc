#pragma once
// The clipboard in memory. Writes (ours and, through copy_from_other_program, another
// program's) replace the content and notify every running listener once. Failures can be
// scripted per operation. Thread-safe.

#include "platform/clipboard.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace velmora::platform {

class SimClipboard final : public Clipboard {
public:
    Result<std::unique_ptr<ClipboardReader>> open_reader() override;
    Result<std::unique_ptr<ClipboardListener>> open_listener() override;
    Result<void> write(const ClipboardContent& content) override;
    bool wants_bitmap() const override { return m_wants_bitmap.load(); }

    // Another program copies `content`.
    void copy_from_other_program(ClipboardContent content);
    ClipboardContent content() const;
    std::size_t write_count() const;
    // Change notifications handed to listeners so far.
    std::size_t notification_count() const;
    // Waits (bounded) until a listener runs, so that no change is given before it listens.
    bool wait_listening(std::chrono::milliseconds limit) const;
    // Waits (bounded) until the listeners have taken every notification given so far.
    bool wait_notifications_taken(std::chrono::milliseconds limit) const;

    void fail_open_reader(std::optional<Error> error);
    void fail_writes(std::optional<Error> error);
    void fail_reads_of(ClipboardFormat format, bool fail);
    // As a system whose programs read bitmaps: a written picture comes decoded too.
    void want_bitmaps(bool wanted) { m_wants_bitmap = wanted; }
    // The size of the last bitmap written with a picture; nullopt when none came.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> last_bitmap_size() const;

private:
    friend class SimClipboardReader;
    friend class SimClipboardListener;
    void replace_locked(ClipboardContent content);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    ClipboardContent m_content;
    std::size_t m_writes = 0;
    std::size_t m_notifications = 0;
    std::size_t m_taken = 0;
    std::size_t m_listening = 0;
    std::optional<Error> m_open_reader_failure;
    std::optional<Error> m_write_failure;
    std::set<ClipboardFormat> m_failing_reads;
    std::atomic<bool> m_wants_bitmap { false };
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_bitmap_size;
};

} // namespace velmora::platform
