#include "model/payload/payload_json.hpp"

#include "model/json/json_codec.hpp"
#include "model/payload/payload_codecs.hpp"

namespace velmora::model {

namespace {

template <Record T> void write_compact(const T& value, std::string& out)
{
    JsonWriter writer(out, JsonLayout::compact());
    JsonCodec<T>::write(writer, value);
}

template <Record T> std::string compact_text(const T& value)
{
    std::string out;
    write_compact(value, out);
    return out;
}

} // namespace

void write_app_snapshot_json(const AppSnapshot& snapshot, std::string& out)
{
    write_compact(snapshot, out);
}
void write_clipboard_pulse_json(const ClipboardPulseEvent& event, std::string& out)
{
    write_compact(event, out);
}
void write_connection_pulse_json(const ConnectionPulseEvent& event, std::string& out)
{
    write_compact(event, out);
}
void write_video_frame_json(const VideoFrameEvent& event, std::string& out)
{
    write_compact(event, out);
}
void write_remote_cursor_json(const RemoteCursorEvent& event, std::string& out)
{
    write_compact(event, out);
}

std::string app_snapshot_json(const AppSnapshot& snapshot)
{
    return compact_text(snapshot);
}
std::string clipboard_pulse_json(const ClipboardPulseEvent& event)
{
    return compact_text(event);
}
std::string connection_pulse_json(const ConnectionPulseEvent& event)
{
    return compact_text(event);
}
std::string video_frame_json(const VideoFrameEvent& event)
{
    return compact_text(event);
}
std::string remote_cursor_json(const RemoteCursorEvent& event)
{
    return compact_text(event);
}

} // namespace velmora::model
