#pragma once
// The front end's payloads as compact JSON: every key of every record written, in table order,
// an absent value as null, a non-finite number as null, enums by their front-end names. Nested
// identities, groups and settings use their own JSON forms. Writing cannot fail.

#include "model/payload/app_snapshot.hpp"
#include "model/payload/events.hpp"

#include <string>

namespace velmora::model {

// Each appends to `out`.
void write_app_snapshot_json(const AppSnapshot& snapshot, std::string& out);
void write_clipboard_pulse_json(const ClipboardPulseEvent& event, std::string& out);
void write_connection_pulse_json(const ConnectionPulseEvent& event, std::string& out);
void write_video_frame_json(const VideoFrameEvent& event, std::string& out);
void write_remote_cursor_json(const RemoteCursorEvent& event, std::string& out);

std::string app_snapshot_json(const AppSnapshot& snapshot);
std::string clipboard_pulse_json(const ClipboardPulseEvent& event);
std::string connection_pulse_json(const ConnectionPulseEvent& event);
std::string video_frame_json(const VideoFrameEvent& event);
std::string remote_cursor_json(const RemoteCursorEvent& event);

} // namespace velmora::model
