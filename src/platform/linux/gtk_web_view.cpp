#include "platform/linux/gtk_web_view.hpp"

#include <memory>

#include "platform/page_messages.hpp"

namespace quorvale::platform {
namespace {

constexpr const char* message_handler = "quorvale";

using UserScriptPtr = std::unique_ptr<WebKitUserScript, UnrefWith<webkit_user_script_unref>>;

void add_script(WebKitUserContentManager* content, const std::string& source) {
    const UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                      nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

// Composited, the pages draw through GL. Where only software GL can be had, each kind of layer first compiles
// its shaders on the processor, which keeps the first page from the screen for longer than drawing it takes,
// and GL's context holds tens of MiB: there the pages draw without compositing, looking the same.
void configure_page_settings(WebKitSettings* settings, bool composited) {
    if (!composited) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (g_getenv("QUORVALE_PAGE_CONSOLE") != nullptr) {
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
}

}  // namespace

PageBridge make_page_bridge(const WebAssetTable& assets) {
    PageBridge bridge;
    bridge.content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = bridge.content.get();
    webkit_user_content_manager_register_script_message_handler(content, message_handler);
    const GCharPtr token(g_uuid_string_random());
    bridge.message_start = R"({"token":")" + std::string(token.get()) + R"(",)";
    const std::string token_argument = json_text(token.get());
    for (const InjectedScript& script : assets.injected_scripts) {
        // The token reaches the script as an argument, so no other script of the page can read it.
        add_script(content,
                   "((quorvaleToken) => {\n" + std::string(script.source) + "\n})(" + token_argument + ");");
    }
    // The pages show paths in the user's home folder from "~"; only the shell knows which folder that is.
    add_script(content, "Object.defineProperty(window, \"__quorvaleHome\", { value: " +
                            json_text(g_get_home_dir()) + " });");
    return bridge;
}

WebKitWebView* make_page_view(WebKitWebContext* context, WebKitWebView* related,
                              WebKitUserContentManager* content, bool composited) {
    // The settings are the view's from its construction: a page whose compositing is turned off once its view
    // exists brings its web process down.
    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    configure_page_settings(settings.get(), composited);
    if (related != nullptr) {
        return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                            settings.get(), "user-content-manager", content, nullptr));
    }
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                        settings.get(), "user-content-manager", content, nullptr));
}

}  // namespace quorvale::platform
