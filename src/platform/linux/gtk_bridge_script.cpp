#include "platform/linux/gtk_bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace velmora::platform::gtk {
namespace {

// Payloads arrive as JSON text and are parsed here, so no page data is ever part of a script's
// source. Each listen() is its own registration, so removing one leaves an equal handler
// registered elsewhere in place. The objects are frozen and fixed on the window so that page
// code cannot swap the bridge out.
constexpr std::string_view script_after_label = R"js(;
  const handler = window.webkit.messageHandlers.velmora;
  // Taken before any page script runs, so none can stand in for it and read the key.
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  const invoke = (command, args) =>
    post({ command: String(command), args: args ?? {}, key }).then((answer) => JSON.parse(answer));
  const listen = (event, callback) => {
    const key = String(event);
    let registered = listeners.get(key);
    if (!registered) {
      registered = new Set();
      listeners.set(key, registered);
    }
    const entry = { callback };
    registered.add(entry);
    return () => registered.delete(entry);
  };
  const dispatch = (event, payload) => {
    const registered = listeners.get(event);
    if (!registered || registered.size === 0) return;
    const value = JSON.parse(payload);
    for (const entry of [...registered]) {
      try {
        entry.callback(value);
      } catch (error) {
        console.error(error);
      }
    }
  };
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__VELMORA_BRIDGE__", fixed(Object.freeze({ label, invoke, listen })));
  Object.defineProperty(window, "__VELMORA_DISPATCH__", fixed(dispatch));
})();
)js";

} // namespace

std::string bridge_script(std::string_view label, std::string_view key)
{
    std::string script = "(() => {\n  \"use strict\";\n  const label = ";
    script += nlohmann::json(std::string(label)).dump();
    script += ";\n  const key = ";
    script += nlohmann::json(std::string(key)).dump();
    script += script_after_label;
    return script;
}

} // namespace velmora::platform::gtk
