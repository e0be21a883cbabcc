#pragma once
// The pages' side of the GTK shell host: WebKit views that load the embedded front end through
// the program's own URI scheme, the bridge their scripts call and the events delivered to them.
// Main thread only.

#include "platform/main_loop.hpp"
#include "platform/shell_host.hpp"
#include "platform/window_host.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace velmora::platform::gtk {

struct WebBridgeConfig {
    AssetLookup assets;
    // Sent with every served page.
    std::string content_security_policy;
    bool developer_tools = false;
    std::optional<std::string> page_probe;
    // A page whose web process ended or whose load failed is loaded again, at most this many
    // times in a window's life: a page that fails at every load must not reload for ever.
    int automatic_reload_limit = 3;
};

class WebBridge;

// One window's web view; the GTK window holding it owns the widget.
struct WebPage {
    WebBridge* bridge = nullptr;
    std::string label;
    WebKitWebView* view = nullptr;
    // Random, in the top frame's bridge only: a call that does not carry it is refused.
    std::string key;
    // What load() asked for: a failed page is loaded from here again.
    std::string uri;
    // The current load failed: its end is no "page loaded".
    bool load_failed = false;
    // An automatic reload runs and has not finished loading yet: a second failure then gives up.
    bool reloading = false;
    int automatic_reloads = 0;
};

class WebBridge {
public:
    // Registers the program's URI scheme with WebKit's default context.
    WebBridge(MainLoop& loop, WebBridgeConfig config);
    WebBridge(const WebBridge&) = delete;
    WebBridge& operator=(const WebBridge&) = delete;

    void set_handlers(WindowHandlers handlers) { m_handlers = std::move(handlers); }
    // Set-up has finished: bridge calls that came before are served, in their order.
    void open();

    // A view for the window `label` with the bridge script and the page policy; it loads
    // nothing until load() is called.
    std::unique_ptr<WebPage> make_page(std::string label, bool transparent);
    void load(WebPage& page, std::string_view path);
    // Before the view goes: no callback reaches the page any more.
    static void release(WebPage& page);
    void deliver(WebPage& page, const std::string& event, const std::string& payload);

private:
    static gboolean on_bridge_message(
        WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data);
    static void on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed(
        WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError* error, gpointer data);
    static void on_web_process_terminated(
        WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
    // Logs the failure, loads the page again once and tells the handler what became of it.
    void recover(WebPage& page, std::string reason);
    static void serve_asset(WebKitURISchemeRequest* request, gpointer self);

    MainLoop& m_loop;
    WebBridgeConfig m_config;
    WindowHandlers m_handlers;
    bool m_open = false;
    std::vector<std::pair<BridgeCall, BridgeReply>> m_early_calls;
};

} // namespace velmora::platform::gtk
