#pragma once
// Clipboard bundles: reading one from the clipboard, its fingerprint and its format list.

#include "base/random.hpp"
#include "platform/clipboard.hpp"
#include "protocol/wire/presence_messages.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::clipboard {

// Text, HTML, RTF and PNG, each one the clipboard holds; a format that cannot be read (or is
// not UTF-8 where text is expected) is left out. nullopt when nothing could be read.
std::optional<protocol::ClipboardBundle> read_clipboard_bundle(platform::ClipboardReader& reader,
    std::string_view origin_device_id, RandomSource& random = system_random());

// SHA-256 over (u64 little-endian length, bytes) of each present content in the order text,
// html, rtf, png; 64 lower-case hex digits. Ids and times do not count.
std::string fingerprint_clipboard_bundle(const protocol::ClipboardBundle& bundle);

// "text/plain", "text/html", "text/rtf", "image/png" for the contents present, in that order.
std::vector<std::string> clipboard_bundle_formats(const protocol::ClipboardBundle& bundle);

bool has_any_clipboard_format(const protocol::ClipboardBundle& bundle);

// The bytes of all its contents.
std::size_t clipboard_bundle_bytes(const protocol::ClipboardBundle& bundle);

} // namespace velmora::clipboard
