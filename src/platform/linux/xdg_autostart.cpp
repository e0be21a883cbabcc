// Launch at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop).
#include "platform/autostart.hpp"
#include "platform/desktop_paths.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmora::platform {
namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quote_argument(const std::string& argument, bool always)
{
    if (!always && !argument.empty() && argument.find_first_of(reserved) == std::string::npos)
        return argument;
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The Exec value is itself a string value: its backslashes are escaped once more, and a
// literal percent sign is doubled so it is not read as a field code.
std::string escape_value(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '%')
            escaped += "%%";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string single_line(const std::string& text)
{
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

class XdgAutostart final : public Autostart {
public:
    XdgAutostart(std::string config_home, AutostartEntry entry)
        : m_directory(std::filesystem::path(config_home) / "autostart")
        , m_entry(std::move(entry))
    {
    }

    Result<void> enable() override
    {
        std::error_code error;
        std::filesystem::create_directories(m_directory, error);
        if (error) return fail(Error::from_error_code("could not create " + m_directory.string(), error));
        std::string text = "[Desktop Entry]\nType=Application\n";
        text += "Name=" + single_line(m_entry.display_name) + "\n";
        text += "Comment=" + single_line(m_entry.description) + "\n";
        text += "Exec=" + desktop_entry_exec(m_entry.program_path, m_entry.arguments) + "\n";
        text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
        // Written aside and renamed, so a session starting meanwhile never reads half an entry.
        const std::filesystem::path temporary = path().string() + ".tmp";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return fail_format("could not write {}", temporary.string());
        std::filesystem::rename(temporary, path(), error);
        if (error) return fail(Error::from_error_code("could not write " + path().string(), error));
        return {};
    }

    Result<void> disable() override
    {
        std::error_code error;
        std::filesystem::remove(path(), error);
        if (error) return fail(Error::from_error_code("could not remove " + path().string(), error));
        return {};
    }

    bool is_enabled() const override
    {
        std::error_code error;
        return std::filesystem::exists(path(), error);
    }

private:
    std::filesystem::path path() const { return m_directory / (m_entry.name + ".desktop"); }

    std::filesystem::path m_directory;
    AutostartEntry m_entry;
};

} // namespace

std::string desktop_entry_exec(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string exec = quote_argument(program, true);
    for (const auto& argument : arguments) {
        exec += ' ';
        exec += quote_argument(argument, false);
    }
    return escape_value(exec);
}

std::unique_ptr<Autostart> make_xdg_autostart(std::string config_home, AutostartEntry entry)
{
    return std::make_unique<XdgAutostart>(std::move(config_home), std::move(entry));
}

std::unique_ptr<Autostart> make_system_autostart(AutostartEntry entry)
{
    return make_xdg_autostart(config_home(), std::move(entry));
}

} // namespace velmora::platform
