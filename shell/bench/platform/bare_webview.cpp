// The floor the app's start-up and memory are compared against: one GTK
// window with one WebKitGTK view and a trivial page, nothing else. Prints the
// same probe line as the app when the page's first script runs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* probe = webkit_user_script_new("window.webkit.messageHandlers.tavroProbe.postMessage(1);",
                                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);
  webkit_user_content_manager_register_script_message_handler(content, "tavroProbe");
  g_signal_connect(content, "script-message-received::tavroProbe",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
                     static bool printed = false;
                     if (printed) return;
                     printed = true;
                     std::fputs("[tavro] first page script\n", stdout);
                     std::fflush(stdout);
                   }),
                   nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><head><title>bare</title></head><body><p>bare</p>"
                            "<script>document.title = 'ready';</script></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
