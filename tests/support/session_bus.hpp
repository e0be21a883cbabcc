#pragma once
// A private session bus for a desktop test: the configuration of a dbus-daemon that listens at
// one socket and starts no services.

#include <string>

namespace velmora::testing {

// No service directories: a bus that starts services on demand would start the user's keyring,
// which never answers without a login and stalls the key store.
inline std::string session_bus_config(const std::string& address)
{
    return "<busconfig><type>session</type><listen>" + address
        + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
          "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

} // namespace velmora::testing
