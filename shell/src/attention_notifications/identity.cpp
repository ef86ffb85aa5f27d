/*
 * Works out the application id and name that notifications carry, and makes sure a desktop entry
 * exists under that id. The identity is computed from the configuration and the executable's path,
 * and every later step reads that one structure. Registration first looks for an installed entry
 * in the system data folders and writes one into the user's folder if there is none. Failures come
 * back as an empty optional or false, so callers can try again.
 */
#include "attention_notifications/identity.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavro {

namespace fs = std::filesystem;

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The Exec key's quoting: the argument in double quotes with '"', '`', '$'
// and '\' escaped, then the string-value escape of '\', and '%' doubled so no
// field code is read into the path.
std::string exec_quote(std::string_view path) {
  // The two passes add up: "$" becomes "\$" and then "\\$", while one backslash in the path ends
  // as four. A "%" is untouched by the first pass and doubled by the second.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out.push_back(c);
  }
  return out;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A variable that is unset, empty or relative is passed over: XDG_DATA_HOME falls back to HOME,
// and without a usable HOME there is no folder.
std::optional<fs::path> applications_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && *data_home && fs::path(data_home).is_absolute()) return fs::path(data_home) / "applications";
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / "applications";
  return std::nullopt;
}

}  // namespace

std::string clean_product_name(std::string_view name) {
  std::string spaced;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // In UTF-8 the control characters U+0080 to U+009F are the byte C2 followed by 80 to 9F. Both
    // bytes become one space, since replacing just one would leave broken UTF-8. C2 A0, the
    // no-break space, falls outside the range and is kept.
    bool c1_control = c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                      static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c1_control) {
      spaced.push_back(' ');
      ++i;
    } else if (c < 0x20 || c == 0x7F || std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos) {
      spaced.push_back(' ');
    } else {
      spaced.push_back(static_cast<char>(c));
    }
  }
  // Reading word by word trims the ends and collapses the gaps: "My: App" is "My  App" by now and
  // comes out as "My App".
  std::istringstream words(spaced);
  std::string word, out;
  while (words >> word) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out.empty() ? std::string(k_default_product_name) : out;
}

bool is_development_build(std::string_view executable_path, std::string_view build_tree) {
  if (build_tree.empty()) return false;
  std::string tree(build_tree);
  while (tree.size() > 1 && tree.back() == '/') tree.pop_back();
  // The character after the folder must be a slash, so "/src/build" matches "/src/build/app" but
  // not "/src/build2/app". The size test comes first and keeps that index in range.
  return executable_path.size() > tree.size() && executable_path.substr(0, tree.size()) == tree &&
         executable_path[tree.size()] == '/';
}

std::optional<NotificationIdentity> compute_notification_identity(const NotificationIdentityConfig& config) {
  std::string exe;
  if (config.executable_path) {
    exe = *config.executable_path;
  } else {
    std::error_code ec;
    exe = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return std::nullopt;
  }
  if (exe.empty()) return std::nullopt;

  NotificationIdentity id;
  id.executable = exe;
  id.development = is_development_build(exe, config.build_tree);
  id.app_id = trim_ascii(config.app_identifier);
  // Tested after trimming, so an identifier of white space alone also gets the default. The ".dev"
  // suffix comes later and applies to the default too; the file name is built last to include it.
  if (id.app_id.empty()) id.app_id = k_default_app_identifier;
  if (id.development) id.app_id += ".dev";
  id.desktop_file_name = id.app_id + ".desktop";
  id.display_name = clean_product_name(config.product_name);
  if (id.development) id.display_name += " (dev)";
  return id;
}

std::string desktop_entry_text(const NotificationIdentity& identity) {
  std::string folder = fs::path(identity.executable).parent_path().string();
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=" + identity.display_name + "\n"
      "Exec=" + exec_quote(identity.executable) + "\n";
  if (!folder.empty()) {
    std::string escaped;
    // Path is a plain string value, so it needs just the backslash escape and not the quoting of
    // Exec.
    for (char c : folder) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    text += "Path=" + escaped + "\n";
  }
  text +=
      "Icon=" + identity.app_id + "\n"
      "Terminal=false\n"
      "StartupNotify=true\n"
      "X-GNOME-UsesNotifications=true\n";
  return text;
}

bool write_desktop_entry(const NotificationIdentity& identity) {
  // A line break would end the key early and smuggle in other keys.
  if (has_line_break(identity.executable) || has_line_break(identity.display_name)) return false;
  auto dir = applications_dir();
  if (!dir) return false;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return false;
  const fs::path target = *dir / identity.desktop_file_name;
  // Written beside and renamed over, so a reader never sees half an entry.
  const fs::path temp = *dir / ("." + identity.desktop_file_name + "." + std::to_string(::getpid()) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << desktop_entry_text(identity);
    // Flushed before the test, so that a write error still held back in the buffer, such as a full
    // disk, is seen before the rename. A failed open is caught by the same test.
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::optional<std::string> installed_desktop_entry(const NotificationIdentity& identity) {
  if (identity.development) return std::nullopt;
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs && *dirs ? std::string_view(dirs) : std::string_view("/usr/local/share:/usr/share");
  while (!list.empty()) {
    const auto colon = list.find(':');
    const fs::path dir(std::string(list.substr(0, colon)));
    // Moved on before the checks below, since the continue for a relative entry would otherwise
    // loop forever on the same one. Without a colon, the whole rest was the last entry.
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    // Relative entries are invalid and ignored, as the base directory rules say.
    if (!dir.is_absolute()) continue;
    const fs::path entry = dir / "applications" / identity.desktop_file_name;
    std::error_code ec;
    // A missing file or an unreadable folder counts as no match and the search goes on; the first
    // match in list order wins.
    if (fs::is_regular_file(entry, ec)) return entry.string();
  }
  return std::nullopt;
}

bool register_desktop_entry(const NotificationIdentity& identity) {
  return installed_desktop_entry(identity).has_value() || write_desktop_entry(identity);
}

}  // namespace tavro
