#pragma once

#include <span>
#include <string>

namespace tavro {

// What the executable was asked to do. `--version` and `--help` answer on
// standard output and exit before any window or display is needed; every
// other argument is left for GTK and the web view (WebDriver passes its own).
struct CommandLine {
  enum class Action { run, print_version, print_help };
  Action action = Action::run;
  bool automation = false;
};

CommandLine parse_command_line(std::span<char* const> args);

std::string version_text();
std::string help_text();

}  // namespace tavro
