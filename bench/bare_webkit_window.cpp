// The floor for the desktop launch figures: a bare WebKitGTK window, same size, that loads a static
// page from a custom scheme and does nothing else (no bridge, no policy, no compression).
//   bare_webkit_window PAGE_DIR      serves PAGE_DIR/index.html and PAGE_DIR/styles.css
//   bare_webkit_window --text-field  shows one text field, focused, for the typing floor
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

std::string page_dir;

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const bool known = path == "/index.html" || path == "/styles.css";
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!known || !g_file_get_contents((page_dir + path).c_str(), &bytes, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   path == "/index.html" ? "text/html" : "text/css");
  g_object_unref(stream);
}

// The field has the size and type of the application's text fields.
constexpr char kTextFieldPage[] =
    "<!doctype html><html lang=\"fr\"><body style=\"margin: 40px; font: 16px sans-serif\">"
    "<input type=\"text\" autofocus style=\"width: 480px; min-height: 40px; padding: 8px 10px; "
    "font-size: 0.92rem\"></body></html>";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webkit_window PAGE_DIR|--text-field\n");
    return 2;
  }
  page_dir = argv[1];
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  WebKitWebContext* web = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(web, "bare", on_request, nullptr, nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(web);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 920);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (page_dir == "--text-field") {
    // Drawn on the CPU, as the application's window is, so that both draw a key the same way.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kTextFieldPage, nullptr);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/index.html");
  }
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  g_object_unref(web);
  return 0;
}
