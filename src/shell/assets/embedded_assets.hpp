#pragma once
// The built web front end, compiled into the program: the files the window host serves to
// every window (index.html, one script, one style sheet).

#include <optional>
#include <span>
#include <string_view>

namespace velmora::shell {

struct EmbeddedAsset {
    // Relative to the front end's root, without a leading slash: "index.html", "assets/index.js".
    std::string_view path;
    // The content type to serve it with: "text/html", "text/javascript" or "text/css". Module
    // scripts refuse to run under any other type than a JavaScript one.
    std::string_view mime_type;
    std::string_view content;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

// The file at exactly `path`, if it is embedded.
std::optional<EmbeddedAsset> find_embedded_asset(std::string_view path);

} // namespace velmora::shell
