// The framework services of platform/services.hpp on GTK. The bridge has
// already checked the calling window against the service table.
#include <gio/gio.h>

#include <cmath>
#include <filesystem>

#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_websocket.hpp"
#include "platform/services.hpp"

namespace tavro::platform::gtk {
namespace {

using json = nlohmann::json;

Error missing(const CommandCall& call, const char* key) {
  return Error{"command " + call.name + " missing required key " + key};
}
Error invalid(const CommandCall& call, const char* key, const std::string& reason) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason};
}
// An explicit null counts as not given, so {"title": null} equals leaving the title out. The
// contains test must come first: reading a missing key of a const json object is undefined. The
// readers below rely on this check before they index.
bool given(const CommandCall& call, const char* key) { return call.args.contains(key) && !call.args[key].is_null(); }

// Accepts whole and fractional numbers alike. Infinite values and NaN are refused because callers
// round the result to an int.
Result<double> number_arg(const CommandCall& call, const char* key) {
  if (!given(call, key)) return missing(call, key);
  const json& v = call.args[key];
  if (!v.is_number() || !std::isfinite(v.get<double>())) return invalid(call, key, "expected a number");
  return v.get<double>();
}
// Three outcomes: an error for a value of the wrong type, an empty optional for an absent one, and
// otherwise the string, which may be empty.
Result<std::optional<std::string>> optional_string(const CommandCall& call, const char* key) {
  if (!given(call, key)) return std::optional<std::string>();
  if (!call.args[key].is_string()) return invalid(call, key, "expected a string");
  return std::optional<std::string>(call.args[key].get<std::string>());
}
// Adds the "required" rule on top of optional_string. An empty string still counts as present.
Result<std::string> string_arg(const CommandCall& call, const char* key) {
  auto v = optional_string(call, key);
  if (!v) return Error{v.error()};
  if (!v.value()) return missing(call, key);
  return *v.value();
}
// The fallback covers absent and null values alone; 0, 1 or "true" are errors and are not
// converted.
Result<bool> bool_arg(const CommandCall& call, const char* key, bool fallback) {
  if (!given(call, key)) return fallback;
  if (!call.args[key].is_boolean()) return invalid(call, key, "expected a boolean");
  return call.args[key].get<bool>();
}
// The JSON parser marks whole numbers without a sign as unsigned, so 7 passes while -1 and 7.0 are
// refused.
Result<uint64_t> id_arg(const CommandCall& call) {
  if (!given(call, "id")) return missing(call, "id");
  if (!call.args["id"].is_number_unsigned()) return invalid(call, "id", "expected an unsigned integer");
  return call.args["id"].get<uint64_t>();
}

std::string trim(std::string s) {
  const char* ws = " \t\r\n\f\v";
  // For a blank string the search finds nothing and this erases all of it. The next line then
  // computes npos + 1, which wraps to 0, and erases from the start of an empty string.
  s.erase(0, s.find_first_not_of(ws));
  s.erase(s.find_last_not_of(ws) + 1);
  return s;
}

json point_json(Point p) { return {{"x", p.x}, {"y", p.y}}; }
json size_json(Size s) { return {{"width", s.width}, {"height", s.height}}; }

// A snapshot taken at the time of the call; the key names are what the page reads, so they have to
// stay in step with its code.
json window_state(const GtkAppWindow& w) {
  return {{"label", w.label()},
          {"title", w.title()},
          {"visible", w.is_visible()},
          {"focused", w.is_focused()},
          {"minimized", w.is_minimized()},
          {"maximized", w.is_maximized()},
          {"fullscreen", w.is_fullscreen()},
          {"decorated", w.is_decorated()},
          {"resizable", w.is_resizable()},
          {"alwaysOnTop", w.is_always_on_top()},
          {"scaleFactor", w.scale_factor()},
          {"innerPosition", point_json(w.inner_position())},
          {"outerPosition", point_json(w.outer_position())},
          {"innerSize", size_json(w.inner_size())},
          {"outerSize", size_json(w.outer_size())}};
}

// Launcher badges on Linux docks: the LauncherEntry signal keyed by the
// desktop entry.
void emit_launcher_update(const std::string& app_id, GVariant* properties) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    // Nobody else consumes the floating variant on this path, so it is sunk and dropped by hand. A
    // missing session bus is no error: the badge simply does not appear.
    g_variant_unref(g_variant_ref_sink(properties));
    return;
  }
  const std::string app_uri = "application://" + app_id + ".desktop";
  // No destination makes it a broadcast that any interested dock can pick up. The '@' in the
  // format inserts the finished dictionary as it is, and g_variant_new takes its floating
  // reference.
  g_dbus_connection_emit_signal(bus, nullptr, "/app/tavro/launcher", "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(s@a{sv})", app_uri.c_str(), properties), nullptr);
  g_object_unref(bus);
}

// Reads the filters in the page's order. One bad entry rejects the whole list, while an absent
// list gives an empty one and the dialog then shows all files.
Result<std::vector<std::pair<std::string, std::vector<std::string>>>> filters_arg(const CommandCall& call) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  if (!given(call, "filters")) return out;
  const json& f = call.args["filters"];
  if (!f.is_array()) return invalid(call, "filters", "expected an array");
  for (const auto& entry : f) {
    if (!entry.is_object() || !entry.contains("extensions") || !entry["extensions"].is_array()) {
      return invalid(call, "filters", "each filter needs a name and an array of extensions");
    }
    std::vector<std::string> exts;
    for (const auto& e : entry["extensions"]) {
      if (!e.is_string()) return invalid(call, "filters", "extensions must be strings");
      exts.push_back(e.get<std::string>());
    }
    out.emplace_back(entry.value("name", ""), std::move(exts));
  }
  return out;
}

// Matches an extension in any letter case ("PNG" and "png").
std::string case_insensitive_glob(const std::string& ext) {
  // Each ASCII letter becomes a two-letter set and other characters are copied: "mp3" gives
  // "*.[mM][pP]3".
  std::string g = "*.";
  for (unsigned char c : ext) {
    if (g_ascii_isalpha(c)) {
      g += '[';
      g += static_cast<char>(g_ascii_tolower(c));
      g += static_cast<char>(g_ascii_toupper(c));
      g += ']';
    } else {
      g += static_cast<char>(c);
    }
  }
  return g;
}

// Opens the file chooser for both dialog services and returns at once; the reply is kept until the
// user answers. All arguments are checked before the dialog is made, so an error return has
// nothing to clean up.
void file_dialog(GtkPlatform& platform, const CommandCall& call, Reply reply, bool save) {
  auto title = optional_string(call, "title");
  auto default_path = optional_string(call, "defaultPath");
  auto filters = filters_arg(call);
  auto multiple = bool_arg(call, "multiple", false);
  auto directory = bool_arg(call, "directory", false);
  if (!title) return reply(Error{title.error()});
  if (!default_path) return reply(Error{default_path.error()});
  if (!filters) return reply(Error{filters.error()});
  if (!multiple) return reply(Error{multiple.error()});
  if (!directory) return reply(Error{directory.error()});
  GtkAppWindow* parent = platform.find_gtk_window(call.window_label);
  // Saving wins over directory, which matters for opening alone.
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory.value() ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string dialog_title = title.value().value_or(save ? "Save" : "Open");
  // A native dialog is not owned by a parent or by GTK's window list: the reference made here
  // keeps it alive until on_response drops it.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      dialog_title.c_str(), parent ? parent->gtk_window() : nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // GTK does not allow multiple selection in save mode, so the option is left unset there.
  if (!save) gtk_file_chooser_set_select_multiple(chooser, multiple.value());
  for (const auto& [name, exts] : filters.value()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    // A lone "*" stands for every file. Run through the glob helper it would become "*.*" and hide
    // names without a dot.
    for (const auto& ext : exts) gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : case_insensitive_glob(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // A blank path, such as one of spaces, is treated like none at all.
  const bool has_default = default_path.value() && !trim(*default_path.value()).empty();
  if (!save && directory.value() && !has_default) {
    // Without a folder to start in, GTK opens on "Recent", which lists files and cannot
    // choose a folder from a typed location; a folder chooser starts at home instead.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  if (const auto& dp = default_path.value(); dp && !trim(*dp).empty()) {
    namespace fs = std::filesystem;
    const fs::path p(trim(*dp));
    // The error_code overloads make an unreadable path count as "not there" instead of throwing
    // out of the service.
    std::error_code ec;
    // What the path means depends on what exists: a folder becomes the place to start in, whether
    // opening or saving.
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (save) {
      // With "/data/new.txt" the dialog starts in /data if that folder exists and proposes
      // "new.txt". If the folder is missing, or the path is just "new.txt", only the name is set.
      if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      }
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else if (fs::exists(p, ec)) {
      // Preselects an existing file. When opening, a path that does not exist is ignored and the
      // dialog starts where GTK chooses.
      gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  // What the response handler needs after this function has returned; it lives on the heap and
  // travels as the signal's data pointer.
  struct Pending {
    Reply reply;
    bool multiple;
  };
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs; it
  // cannot capture, hence the data pointer.
  const auto on_response = +[](GtkNativeDialog* d, gint response, gpointer data) {
                     // Takes ownership, so the reply is freed when the handler ends. This relies
                     // on the dialog responding once; the reference dropped at the end sees to
                     // that.
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                     // Stays null when the user cancels or closes the dialog, which the page can
                     // tell from an empty choice.
                     json result = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // Both the list and its strings belong to the caller, so the names are
                       // copied into JSON before they are freed.
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       json paths = json::array();
                       for (GSList* l = files; l; l = l->next) paths.push_back(static_cast<char*>(l->data));
                       g_slist_free_full(files, g_free);
                       // The shape follows the request, not the number of files: with multiple
                       // set, one chosen file still comes back as an array of one; without it, as
                       // a plain string.
                       if (pending->multiple) {
                         result = paths;
                       } else if (!paths.empty()) {
                         result = paths[0];
                       }
                     }
                     pending->reply(result);
                     g_object_unref(d);
  };
  // Saving yields a single path even if the page asked for multiple.
  auto* pending = new Pending{std::move(reply), !save && multiple.value()};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Shows a message box and answers later with true or false. As in file_dialog, the checks come
// before the dialog is created.
void message_dialog(GtkPlatform& platform, const CommandCall& call, Reply reply) {
  auto message = string_arg(call, "message");
  auto title = optional_string(call, "title");
  auto kind = optional_string(call, "kind");
  auto buttons = optional_string(call, "buttons");
  if (!message) return reply(Error{message.error()});
  if (!title) return reply(Error{title.error()});
  if (!kind) return reply(Error{kind.error()});
  if (!buttons) return reply(Error{buttons.error()});
  // Absent values mean an "info" message with an "ok" button; unknown ones are refused below
  // rather than replaced by these defaults.
  const std::string k = kind.value().value_or("info");
  const std::string b = buttons.value().value_or("ok");
  GtkMessageType type;
  if (k == "info") {
    type = GTK_MESSAGE_INFO;
  } else if (k == "warning") {
    type = GTK_MESSAGE_WARNING;
  } else if (k == "error") {
    type = GTK_MESSAGE_ERROR;
  } else {
    return reply(invalid(call, "kind", "expected \"info\", \"warning\" or \"error\""));
  }
  GtkButtonsType button_set;
  if (b == "ok") {
    button_set = GTK_BUTTONS_OK;
  } else if (b == "okCancel") {
    button_set = GTK_BUTTONS_OK_CANCEL;
  } else if (b == "yesNo") {
    button_set = GTK_BUTTONS_YES_NO;
  } else {
    return reply(invalid(call, "buttons", "expected \"ok\", \"okCancel\" or \"yesNo\""));
  }
  GtkAppWindow* parent = platform.find_gtk_window(call.window_label);
  // The message goes in through "%s" because this parameter is a printf format: a text such as
  // "100% done" would otherwise be read as a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(parent ? parent->gtk_window() : nullptr, GTK_DIALOG_MODAL, type,
                                             button_set, "%s", message.value().c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.value().value_or("tavro").c_str());
  // OK and Yes answer true. Cancel, No and closing the window answer false, so even a box with a
  // single OK button can give false.
  const auto on_response = +[](GtkDialog* d, gint response, gpointer data) {
    std::unique_ptr<Reply> r(static_cast<Reply*>(data));
    (*r)(json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
    gtk_widget_destroy(GTK_WIDGET(d));
  };
  // The reply moves to the heap because it has to outlive this call; the handler takes it back and
  // frees it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Reply(std::move(reply)));
  // Shown without gtk_dialog_run, which would run a nested main loop here. The modal flag alone
  // blocks input to the app's other windows.
  gtk_widget_show(dialog);
}

// Hands a link or a local path to the desktop's default application. Just the four listed URL
// schemes and absolute paths get through; relative paths and other schemes, "file:" included, are
// refused.
void shell_open(GtkPlatform& platform, const CommandCall& call, Reply reply) {
  auto arg = string_arg(call, "path");
  if (!arg) return reply(Error{arg.error()});
  const std::string target = trim(arg.value());
  std::string uri;
  const auto starts = [&](const char* p) { return g_ascii_strncasecmp(target.c_str(), p, strlen(p)) == 0; };
  if (starts("http://") || starts("https://") || starts("mailto:") || starts("tel:")) {
    uri = target;
  } else if (!target.empty() && target.front() == '/' && target.find('\0') == std::string::npos) {
    GCharPtr file_uri(g_filename_to_uri(target.c_str(), nullptr, nullptr));
    if (!file_uri) return reply(Error{"cannot open path: " + target});
    uri = file_uri.get();
  } else {
    return reply(Error{"can only open http, https, mailto and tel URLs or absolute paths: " + target});
  }
  GtkAppWindow* parent = platform.find_gtk_window(call.window_label);
  GErrorPtr err;
  // Success means that the desktop accepted the request, not that the application has opened the
  // target.
  if (!gtk_show_uri_on_window(parent ? parent->gtk_window() : nullptr, uri.c_str(), GDK_CURRENT_TIME, err.out())) {
    return reply(Error{"cannot open " + target + ": " + err.message()});
  }
  reply(json(nullptr));
}

}  // namespace

// Picks the service by name and runs it for the calling window. Each path settles the reply once,
// either here or by moving it into a dialog or socket call that answers later, so a new branch
// must return after replying.
void run_service(GtkPlatform& platform, const CommandCall& call, Reply reply) {
  const std::string& name = call.name;
  // Looked up by label on each call, because the window may have been destroyed since the page
  // sent its message.
  GtkAppWindow* w = platform.find_gtk_window(call.window_label);
  if (!w) return reply(Error{"window not found: " + call.window_label});

  if (name == "window_state") return reply(window_state(*w));
  if (name == "window_is_maximized") return reply(json(w->is_maximized()));
  if (name == "window_outer_position") return reply(point_json(w->outer_position()));
  if (name == "window_scale_factor") return reply(json(w->scale_factor()));
  if (name == "window_list") return reply(json(platform.window_labels()));
  if (name == "window_set_size") {
    auto width = number_arg(call, "width");
    auto height = number_arg(call, "height");
    if (!width) return reply(Error{width.error()});
    if (!height) return reply(Error{height.error()});
    // Tested before rounding, so 0.6 is refused although it would round to 1.
    if (width.value() < 1 || height.value() < 1) return reply(invalid(call, "width", "size must be at least 1"));
    // Fractions round to the nearest whole number, with halves away from zero: 800.5 becomes 801.
    w->set_size({static_cast<int>(std::lround(width.value())), static_cast<int>(std::lround(height.value()))});
    return reply(json(nullptr));
  }
  if (name == "window_set_position") {
    auto x = number_arg(call, "x");
    auto y = number_arg(call, "y");
    if (!x) return reply(Error{x.error()});
    if (!y) return reply(Error{y.error()});
    // Negative coordinates are allowed, as a monitor may lie left of or above the origin; -10.5
    // becomes -11.
    w->set_position({static_cast<int>(std::lround(x.value())), static_cast<int>(std::lround(y.value()))});
    return reply(json(nullptr));
  }
  if (name == "window_start_dragging") {
    auto r = w->start_drag();
    return r ? reply(json(nullptr)) : reply(Error{r.error()});
  }
  if (name == "window_toggle_maximize_internal") {
    // A window that may not be resized ignores the request but still reports success. The plain
    // window_toggle_maximize below makes no such test.
    if (w->is_resizable()) w->toggle_maximize();
    return reply(json(nullptr));
  }
  if (name == "window_minimize") {
    w->minimize();
    return reply(json(nullptr));
  }
  if (name == "window_toggle_maximize") {
    w->toggle_maximize();
    return reply(json(nullptr));
  }
  if (name == "window_close") {
    // Answer first: the close may end the page that asked.
    reply(json(nullptr));
    // The label is captured instead of the pointer, because the window may be gone when the
    // dispatched function runs; it is looked up again and skipped if missing.
    const std::string label = w->label();
    platform.dispatch([&platform, label] {
      if (auto* target = platform.find_gtk_window(label)) target->request_close();
    });
    return;
  }
  if (name == "window_request_user_attention") {
    auto critical = bool_arg(call, "critical", false);
    if (!critical) return reply(Error{critical.error()});
    w->request_user_attention(critical.value());
    return reply(json(nullptr));
  }
  if (name == "window_set_badge_count") {
    // An absent or null count clears the badge.
    std::optional<int64_t> count;
    if (given(call, "count")) {
      if (!call.args["count"].is_number_integer()) return reply(invalid(call, "count", "expected an integer"));
      count = call.args["count"].get<int64_t>();
    }
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    // The count is sent even when hidden: 5 gives 5 and visible, while 0, -1 and no count give a
    // hidden badge.
    g_variant_builder_add(&b, "{sv}", "count-visible", g_variant_new_boolean(count.has_value() && *count > 0));
    // The builder's result is a floating variant, which emit_launcher_update consumes, so nothing
    // is released here.
    emit_launcher_update(platform.options().app_id, g_variant_builder_end(&b));
    return reply(json(nullptr));
  }
  if (name == "window_set_badge_label") {
    // Linux docks show numeric badges only; a label has nowhere to go.
    auto label = optional_string(call, "label");
    return label ? reply(json(nullptr)) : reply(Error{label.error()});
  }
  if (name == "dialog_open") return file_dialog(platform, call, std::move(reply), false);
  if (name == "dialog_save") return file_dialog(platform, call, std::move(reply), true);
  if (name == "dialog_message") return message_dialog(platform, call, std::move(reply));
  if (name == "shell_open") return shell_open(platform, call, std::move(reply));
  if (name == "websocket_connect") {
    auto url = string_arg(call, "url");
    if (!url) return reply(Error{url.error()});
    // Stays 0 when the page gives no timeout, and connect receives that 0 as it is.
    unsigned timeout_ms = 0;
    if (given(call, "timeoutMs")) {
      if (!call.args["timeoutMs"].is_number_unsigned()) {
        return reply(invalid(call, "timeoutMs", "expected an unsigned integer"));
      }
      timeout_ms = call.args["timeoutMs"].get<unsigned>();
    }
    std::map<std::string, std::string> headers;
    if (given(call, "headers")) {
      if (!call.args["headers"].is_object()) return reply(invalid(call, "headers", "expected an object"));
      // One value that is not a string refuses the whole connection, so no header is dropped
      // silently.
      for (const auto& [k, v] : call.args["headers"].items()) {
        if (!v.is_string()) return reply(invalid(call, "headers", "header values must be strings"));
        headers[k] = v.get<std::string>();
      }
    }
    // The reply moves into connect, which settles it. The window's label goes along here and in
    // the two calls below, so the client code knows which window is asking.
    return platform.websockets().connect(call.window_label, trim(url.value()), timeout_ms, headers, std::move(reply));
  }
  if (name == "websocket_send") {
    auto id = id_arg(call);
    if (!id) return reply(Error{id.error()});
    // Only the id is checked here; the complete arguments go along, and reading the message is
    // left to send.
    return platform.websockets().send(call.window_label, id.value(), call.args, std::move(reply));
  }
  if (name == "websocket_disconnect") {
    auto id = id_arg(call);
    if (!id) return reply(Error{id.error()});
    return platform.websockets().disconnect(call.window_label, id.value(), std::move(reply));
  }
  // Reached when no branch knows the name. The service table and this chain are separate lists, so
  // a service added to the table alone ends up here.
  reply(Error{"unknown service: " + name});
}

}  // namespace tavro::platform::gtk
