// The window: one GTK window holding one web view, which loads only our own scheme's pages, gets
// the bridge script in their top frame, and hands each bridge message to the dispatcher; the
// page's announcements reach screen readers through the window's accessible tree.
#include "orvanti_tessel_lib/shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "orvanti_tessel_lib/shell/announcements.hpp"
#include "orvanti_tessel_lib/shell/bridge.hpp"
#include "orvanti_tessel_lib/shell/embedded.hpp"

namespace orvanti_tessel_lib::shell {

namespace {

constexpr const char* kBridgeHandler = "tessel";

struct Served {
  const AssetStore* assets;
  std::string policy;
};

void free_string(gpointer text) { delete static_cast<std::string*>(text); }

void finish_not_found(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void serve(WebKitURISchemeRequest* request, const Served& served) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = served.assets->fetch(path == nullptr ? "" : path);
  if (!asset) {
    finish_not_found(request);
    return;
  }
  const bool document = AssetStore::is_document(*asset);
  const std::string content_type(asset->content_type);
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(), free_string, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (document) soup_message_headers_append(headers, "Content-Security-Policy", served.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer served) {
  try {
    serve(request, *static_cast<const Served*>(served));
  } catch (...) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "asset");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

// Every call gets exactly one reply.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer view) {
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  const std::string line = ascii_reply_line(answer_bridge_message(uri == nullptr ? "" : uri, message));
  // From bytes: the engine copies an ASCII text as it is, where from a C string it goes through
  // UTF-16 first, which took longer than the command itself for the largest replies.
  GBytes* bytes = g_bytes_new_static(line.data(), line.size());
  JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

// Only our own pages load: any other URI (a link, a dropped file, a new window) is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_own_page(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

WebKitUserContentManager* bridge_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script(embedded::kBridgeScript);
  const std::string own_pages = std::string(kScheme) + "://*/*";
  const char* const allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
  return content;
}

void set_window_icon(const AppContext& context) {
  GBytes* pixels = g_bytes_new_static(context.window_icon.data(), context.window_icon.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, embedded::kIconSize,
                                              embedded::kIconSize, embedded::kIconSize * 4);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(pixels);
}

}  // namespace

std::expected<void, std::string> run_window(const AppContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("aucun affichage disponible"));

  Served served{&context.assets, context.served_policy()};
  // Ephemeral: the page keeps nothing, so the web view writes nothing to disk either.
  WebKitWebContext* web = webkit_web_context_new_ephemeral();
  const std::string scheme(kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), scheme.c_str());
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_scheme_request, &served, nullptr);

  WebKitUserContentManager* content = bridge_content();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_signal_connect(content, "script-message-with-reply-received::tessel", G_CALLBACK(on_bridge_message), view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // The page is a document: the engine draws it on the CPU. Through OpenGL, on a machine without
  // a graphics card (a virtual machine, a remote desktop, Xvfb), most of the web process's time
  // went to compiling shaders in software, and each new kind of box drawn cost a frame.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  set_window_icon(context);
  const WindowConfig& config = context.config.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const Announcements announcements(content, window);

  webkit_web_view_load_uri(view, context.start_uri().c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  gtk_main();

  g_object_unref(content);
  g_object_unref(web);
  return {};
}

}  // namespace orvanti_tessel_lib::shell
