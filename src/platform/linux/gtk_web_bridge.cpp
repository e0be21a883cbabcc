#include "platform/linux/gtk_web_bridge.hpp"

#include "base/hex.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/gtk_bridge_script.hpp"

namespace velmora::platform::gtk {
namespace {

constexpr const char* scheme = "velmora";
constexpr std::string_view app_origin = "velmora://app/";

// A bridge call's reply object, given back on the main thread whatever thread drops it. A
// reply dropped unanswered rejects the page's promise rather than leaving it pending.
struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
    bool answered = false;
};

void answer_pending(PendingReply& pending, const Result<std::string>& answer)
{
    if (pending.answered) return;
    pending.answered = true;
    if (answer) {
        GObjectPtr<JSCValue> value = adopt(jsc_value_new_string(pending.context, answer->c_str()));
        webkit_script_message_reply_return_value(pending.reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(pending.reply, answer.error().user_text().c_str());
    }
}

void release_pending(PendingReply* pending)
{
    answer_pending(*pending, fail("The command gave no answer"));
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    delete pending;
}

bool is_app_uri(const char* uri)
{
    return uri && std::string_view(uri).starts_with(app_origin);
}

void add_script(
    WebKitUserContentManager* content, const std::string& source, WebKitUserScriptInjectionTime when)
{
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE;
}

} // namespace

WebBridge::WebBridge(MainLoop& loop, WebBridgeConfig config)
    : m_loop(loop)
    , m_config(std::move(config))
{
    WebKitWebContext* context = webkit_web_context_get_default();
    // The pages come from the program itself: no cache of other sites' resources is worth memory.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, scheme, &WebBridge::serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

void WebBridge::open()
{
    m_open = true;
    for (auto& call : std::exchange(m_early_calls, {}))
        m_loop.post([this, call = std::move(call)]() mutable {
            m_handlers.invoke(std::move(call.first), std::move(call.second));
        });
}

std::unique_ptr<WebPage> WebBridge::make_page(std::string label, bool transparent)
{
    auto page = std::make_unique<WebPage>(
        WebPage { this, std::move(label), nullptr, to_lower_hex(random_bytes<16>(system_random())) });
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_script(content, bridge_script(page->label, page->key), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, bridge_handler_name, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::velmora",
        G_CALLBACK(&WebBridge::on_bridge_message), page.get());
    if (m_config.page_probe) {
        add_script(content, *m_config.page_probe, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
        webkit_user_content_manager_register_script_message_handler(content, probe_handler_name);
        g_signal_connect(content, "script-message-received::velmoraProbe",
            G_CALLBACK(&WebBridge::on_probe_message), page.get());
    }
    // The view takes the content manager's reference.
    page->view
        = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(page->view);
    webkit_settings_set_enable_developer_extras(settings, m_config.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(page->view, "decide-policy", G_CALLBACK(&WebBridge::on_decide_policy), page.get());
    g_signal_connect(page->view, "load-changed", G_CALLBACK(&WebBridge::on_load_changed), page.get());
    g_signal_connect(page->view, "load-failed", G_CALLBACK(&WebBridge::on_load_failed), page.get());
    g_signal_connect(
        page->view, "web-process-terminated", G_CALLBACK(&WebBridge::on_web_process_terminated), page.get());
    if (!m_config.developer_tools)
        g_signal_connect(page->view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
    if (transparent) {
        const GdkRGBA clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(page->view, &clear);
    }
    return page;
}

void WebBridge::load(WebPage& page, std::string_view path)
{
    page.uri = std::string(app_origin) + std::string(path);
    webkit_web_view_load_uri(page.view, page.uri.c_str());
}

void WebBridge::release(WebPage& page)
{
    g_signal_handlers_disconnect_by_data(page.view, &page);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(page.view), &page);
}

void WebBridge::deliver(WebPage& page, const std::string& event, const std::string& payload)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    // WebKit does not sink the floating argument: without a reference of our own each
    // event's payload would leak.
    GVariantPtr arguments(g_variant_ref_sink(g_variant_builder_end(&builder)));
    webkit_web_view_call_async_javascript_function(
        page.view, dispatch_function_body, -1, arguments.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Pages may only show the program's own front end: every other address and every new
// window is refused, so the bridge never serves a foreign page.
gboolean WebBridge::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* page = static_cast<WebPage*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_app_uri(uri)) return FALSE;
    VELMORA_WARN(log_targets::lib, "window {}: refused to open {}", page->label, uri ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WebBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* page = static_cast<WebPage*>(data);
    if (event == WEBKIT_LOAD_STARTED) page->load_failed = false;
    if (event != WEBKIT_LOAD_FINISHED || page->load_failed) return;
    page->reloading = false;
    VELMORA_INFO(log_targets::lib, "window {}: page loaded", page->label);
    if (page->bridge->m_handlers.page_loaded) page->bridge->m_handlers.page_loaded(page->label);
}

gboolean WebBridge::on_load_failed(
    WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data)
{
    auto* page = static_cast<WebPage*>(data);
    // A load replaced by a newer one, and a navigation the policy refused, are no failures of
    // the page: the view still shows it.
    if (error
        && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
            || error->domain == WEBKIT_POLICY_ERROR))
        return FALSE;
    if (!is_app_uri(failing_uri)) return FALSE;
    page->load_failed = true;
    page->bridge->recover(*page,
        std::string("the page did not load: ")
            + (error && error->message ? error->message : "no reason given"));
    // The view shows no error page of its own: the reload takes its place.
    return TRUE;
}

void WebBridge::on_web_process_terminated(
    WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* page = static_cast<WebPage*>(data);
    // Ended on the program's own request: whoever asked rebuilds the page when it needs it.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        VELMORA_INFO(log_targets::lib, "window {}: its web process was ended on request", page->label);
        return;
    }
    page->bridge->recover(*page,
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "its web process went over its memory limit"
                                                           : "its web process ended unexpectedly");
}

void WebBridge::recover(WebPage& page, std::string reason)
{
    const bool give_up = page.reloading || page.automatic_reloads >= m_config.automatic_reload_limit;
    if (give_up) {
        VELMORA_WARN(log_targets::lib, "window {}: {}; it was reloaded already and stays as it is",
            page.label, reason);
    } else {
        VELMORA_WARN(log_targets::lib, "window {}: {}; reloading it", page.label, reason);
        page.reloading = true;
        ++page.automatic_reloads;
        // Posted: WebKit is inside its own signal here.
        // The view's reference travels with the closure, so a window closed meanwhile is safe.
        std::shared_ptr<WebKitWebView> view(retain(page.view).release(), GObjectUnref {});
        m_loop.post([view, uri = page.uri] { webkit_web_view_load_uri(view.get(), uri.c_str()); });
    }
    if (m_handlers.page_failed)
        m_handlers.page_failed(page.label, reason, give_up ? PageRecovery::GaveUp : PageRecovery::Reloaded);
}

gboolean WebBridge::on_bridge_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* page = static_cast<WebPage*>(data);
    WebBridge* bridge = page->bridge;
    auto* pending = new PendingReply { webkit_script_message_reply_ref(reply),
        JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), false };
    // Dropped on the main thread, where WebKit's objects live, whichever thread lets go.
    std::shared_ptr<PendingReply> holder(pending, [](PendingReply* owned) {
        g_idle_add(
            [](gpointer data) {
                release_pending(static_cast<PendingReply*>(data));
                return G_SOURCE_REMOVE;
            },
            owned);
    });
    BridgeReply answer = [bridge, holder](Result<std::string> result) {
        bridge->m_loop.post([holder, result = std::move(result)] { answer_pending(*holder, result); });
    };

    // Subframes see the message handler too, but not the top frame's bridge and its key; the
    // top frame shows only the program's pages, and is checked once more here.
    GObjectPtr<JSCValue> key = adopt(jsc_value_object_get_property(message, "key"));
    GCharPtr key_text(key && jsc_value_is_string(key.get()) ? jsc_value_to_string(key.get()) : nullptr);
    if (!key_text || page->key != key_text.get()) {
        VELMORA_WARN(log_targets::lib, "window {}: refused a bridge call from a frame without the bridge",
            page->label);
        answer(fail("This frame may not use the bridge"));
        return TRUE;
    }
    if (!is_app_uri(webkit_web_view_get_uri(page->view))) {
        answer(fail("This page may not use the bridge"));
        return TRUE;
    }
    GObjectPtr<JSCValue> command = adopt(jsc_value_object_get_property(message, "command"));
    GObjectPtr<JSCValue> arguments = adopt(jsc_value_object_get_property(message, "args"));
    if (!command || !jsc_value_is_string(command.get()) || !arguments
        || !jsc_value_is_object(arguments.get())) {
        answer(fail("A bridge call needs a command name and an argument object"));
        return TRUE;
    }
    GCharPtr command_text(jsc_value_to_string(command.get()));
    GCharPtr arguments_text(jsc_value_to_json(arguments.get(), 0));
    BridgeCall call { page->label, command_text.get(), arguments_text ? arguments_text.get() : "{}" };
    if (!bridge->m_open) {
        bridge->m_early_calls.emplace_back(std::move(call), std::move(answer));
    } else if (bridge->m_handlers.invoke) {
        bridge->m_handlers.invoke(std::move(call), std::move(answer));
    } else {
        answer(fail("The program is not ready"));
    }
    return TRUE;
}

void WebBridge::on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* page = static_cast<WebPage*>(data);
    GCharPtr report(jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0));
    if (page->bridge->m_handlers.probe_report && report)
        page->bridge->m_handlers.probe_report(page->label, report.get());
}

void WebBridge::serve_asset(WebKitURISchemeRequest* request, gpointer self)
{
    auto* bridge = static_cast<WebBridge*>(self);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    const std::optional<HostAsset> asset = uri.starts_with(app_origin) && bridge->m_config.assets
        ? bridge->m_config.assets(path)
        : std::nullopt;
    if (!asset) {
        GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %.*s",
            static_cast<int>(path.size()), path.data()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // The content is static storage of the program: the stream only borrows it.
    GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_data(
        asset->content.data(), static_cast<gssize>(asset->content.size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response
        = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->content.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    const std::string mime(asset->mime_type);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    if (!bridge->m_config.content_security_policy.empty())
        soup_message_headers_append(
            headers, "Content-Security-Policy", bridge->m_config.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace velmora::platform::gtk
