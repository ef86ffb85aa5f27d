/*
 * Turns the program's arguments into a CommandLine and builds the version and help texts for the
 * two actions that print. An empty argument span skips the loop and yields the defaults, a normal
 * run without automation.
 */
#include "app/command_line.hpp"

#include <string_view>

#include "lib/app.hpp"

namespace tavro {

CommandLine parse_command_line(std::span<char* const> args) {
  CommandLine c;
  // args[0] is the program name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A null entry is read as an empty string, which matches no option.
    const std::string_view arg = args[i] ? args[i] : "";
    if (arg == "--") break;
    // Tested before the early continue below, so "--help --automation" still sets automation,
    // while "--help --version" stays at print_help.
    if (arg == "--automation") c.automation = true;
    // The first of --help/--version wins, as in most tools.
    if (c.action != CommandLine::Action::run) continue;
    if (arg == "--version" || arg == "-V") c.action = CommandLine::Action::print_version;
    if (arg == "--help" || arg == "-h") c.action = CommandLine::Action::print_help;
  }
  return c;
}

std::string version_text() { return std::string(kProductName) + " " + kAppVersion + "\n"; }

std::string help_text() {
  return std::string("Usage: ") + kProductName + " [OPTION…]\n"
         "A desktop workspace for running coding agents on local projects.\n"
         "\n"
         "Options:\n"
         "  -h, --help        show this help and exit\n"
         "  -V, --version     print the version and exit\n"
         "  --automation      allow WebDriver to drive the app (tests)\n"
         "\n"
         "GTK's own options (for example --display) are also accepted.\n";
}

}  // namespace tavro
