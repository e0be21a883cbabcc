#pragma once
// The front end's command bridge: matches a command name against the system's 17 commands,
// takes the arguments, and either answers at once (sync commands, on the caller's thread) or
// runs the body as a task of the core and answers when it ends (async commands). A name it
// does not know is not handled; the bridge then answers command_not_found_text().

#include "core/app_core.hpp"
#include "core/commands/command_bodies.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::core {

struct CommandCall {
    std::string name;
    nlohmann::json arguments = nlohmann::json::object();
    std::string window_label = "main"; // the calling window
};

// Success carries the answer as JSON text; failure the message text the front end shows.
struct CommandAnswer {
    bool ok = false;
    std::string text;

    static CommandAnswer value(std::string json) { return { true, std::move(json) }; }
    static CommandAnswer null() { return { true, "null" }; }
    static CommandAnswer error(std::string message) { return { false, std::move(message) }; }
    friend bool operator==(const CommandAnswer&, const CommandAnswer&) = default;
};

// Called once per handled call, on the caller's thread for sync commands and on a runtime
// worker for async ones.
using CommandResponder = std::function<void(CommandAnswer)>;

enum class CommandKind { Sync, Async };

// The kind of a command of the table; none for other names.
std::optional<CommandKind> command_kind(std::string_view name);

// "Command NAME not found"
std::string command_not_found_text(std::string_view name);

class CommandDispatcher {
public:
    explicit CommandDispatcher(
        std::shared_ptr<AppCore> core, CommandBodies bodies = default_command_bodies());

    // True when the name is one of the commands: `respond` is then called once. False, and
    // `respond` is never called, for any other name.
    bool invoke_handler(CommandCall call, CommandResponder respond);

private:
    std::shared_ptr<AppCore> m_core;
    std::shared_ptr<const CommandBodies> m_bodies;
};

} // namespace velmora::core
