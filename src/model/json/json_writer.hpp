#pragma once
// The JSON writer under the records' writers: compact (no white space at all) or pretty (one
// member per line, an indent unit per level, "key": value, empty containers as [] and {}).
// Both layouts match Python's json.dumps with separators=(',', ':') and with indent=N,
// ensure_ascii=False. Writing into memory cannot fail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::model {

struct JsonLayout {
    bool pretty = false;
    std::size_t indent_level = 0; // pretty: the level of the line the value starts on
    std::string_view indent_unit = ""; // pretty: added once per level

    static constexpr JsonLayout compact() { return JsonLayout {}; }
    static constexpr JsonLayout indented(std::size_t level = 0, std::string_view unit = "  ")
    {
        return JsonLayout { true, level, unit };
    }
};

// Appends `text` as a JSON string: '"', '\\' and the control characters below 0x20 escaped
// (\b \t \n \f \r by their short forms, the others as \u00xx in lower-case hex); every other
// byte as it is.
void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
public:
    JsonWriter(std::string& out, JsonLayout layout)
        : m_out(out)
        , m_pretty(layout.pretty)
        , m_level(layout.indent_level)
        , m_unit(layout.indent_unit)
    {
    }

    // Containers: the caller keeps one Cursor per open container.
    struct Cursor {
        bool empty = true;
    };
    void begin_object()
    {
        m_out.push_back('{');
        ++m_level;
    }
    void key(Cursor& cursor, std::string_view name)
    {
        element(cursor);
        append_json_string(m_out, name);
        if (m_pretty)
            m_out.append(": ");
        else
            m_out.push_back(':');
    }
    void end_object(const Cursor& cursor) { close(cursor, '}'); }
    void begin_array()
    {
        m_out.push_back('[');
        ++m_level;
    }
    // Before each element of an array.
    void element(Cursor& cursor)
    {
        if (!cursor.empty) m_out.push_back(',');
        cursor.empty = false;
        if (m_pretty) new_line();
    }
    void end_array(const Cursor& cursor) { close(cursor, ']'); }

    void null() { m_out.append("null"); }
    void boolean(bool value) { m_out.append(value ? "true" : "false"); }
    void string(std::string_view text) { append_json_string(m_out, text); }
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    // Shortest round-trip text, always with a fraction or an exponent; null when not finite.
    void number(double value);

    std::string& output() { return m_out; }

private:
    void new_line()
    {
        m_out.push_back('\n');
        for (std::size_t i = 0; i < m_level; ++i)
            m_out.append(m_unit);
    }
    void close(const Cursor& cursor, char bracket)
    {
        --m_level;
        if (m_pretty && !cursor.empty) new_line();
        m_out.push_back(bracket);
    }

    std::string& m_out;
    bool m_pretty;
    std::size_t m_level;
    std::string_view m_unit;
};

} // namespace velmora::model
