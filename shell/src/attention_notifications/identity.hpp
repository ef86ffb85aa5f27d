#pragma once
// Who the process is to the desktop's notification server: the application id
// its notifications carry ("desktop-entry" hint) and the desktop entry that
// gives that id a name and a launcher.
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

inline constexpr std::string_view k_default_app_identifier = "app.tavrowin.desktop";
inline constexpr std::string_view k_default_product_name = "tavro";
// The CMake build tree this executable was built in.
#ifdef TAVRO_BUILD_TREE
inline constexpr std::string_view k_build_tree = TAVRO_BUILD_TREE;
#else
inline constexpr std::string_view k_build_tree = "";
#endif

struct NotificationIdentityConfig {
  std::string app_identifier{k_default_app_identifier};  // surrounding white space is ignored
  std::string product_name{k_default_product_name};
  // A development build is an executable that runs from inside this folder
  // (the CMake build tree). Empty: never a development build.
  std::string build_tree{k_build_tree};
  // The running executable; read from the system when not given.
  std::optional<std::string> executable_path;
};

struct NotificationIdentity {
  bool development = false;
  std::string app_id;             // "{identifier}" or "{identifier}.dev"
  std::string desktop_file_name;  // "{app id}.desktop"
  std::string display_name;       // cleaned product name, " (dev)" appended in a development build
  std::string executable;
};

// Product name with quote, "*", "/", ":", "<", ">", "?", "\", "|" and control
// characters turned into spaces and runs of white space collapsed; "tavro" when empty.
std::string clean_product_name(std::string_view name);

bool is_development_build(std::string_view executable_path, std::string_view build_tree);

// Nothing when the executable path cannot be obtained.
std::optional<NotificationIdentity> compute_notification_identity(const NotificationIdentityConfig& config);

// The text of the desktop entry for the identity.
std::string desktop_entry_text(const NotificationIdentity& identity);

// Writes "{app id}.desktop" into "$XDG_DATA_HOME/applications" (by default
// "$HOME/.local/share/applications"), replacing an earlier one. False when no
// data folder is known or the file cannot be written.
bool write_desktop_entry(const NotificationIdentity& identity);

// An installed (packaged) app's own entry: "{app id}.desktop" under
// "applications" in one of $XDG_DATA_DIRS (by default /usr/local/share and
// /usr/share). Never for a development build, whose id the package does not use.
std::optional<std::string> installed_desktop_entry(const NotificationIdentity& identity);

// Makes sure the desktop knows the identity: an installed entry is used as it
// is (a copy in the user's folder would shadow it in the menus, without its
// icon, categories and translations); otherwise one is written.
bool register_desktop_entry(const NotificationIdentity& identity);

}  // namespace tavro
