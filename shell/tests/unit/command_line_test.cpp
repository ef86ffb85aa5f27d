/*
 * Checks the command line parser with a table of word lists, each run through a small adapter that
 * builds argv-style pointers, and then the version and help texts. The version text must match
 * exactly, final newline included, while the help text need only mention its options.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

CommandLine parse(std::vector<std::string> words) {
  // The pointers refer to the buffers inside `words`, which is taken by value and so outlives the
  // parse. Unlike main's argv, no null pointer ends the list.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  return parse_command_line(argv);
}

TEST(CommandLine, ChoosesWhatToDo) {
  using A = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    A action;
    bool automation;
  };
  const std::vector<Case> cases = {
      {{"tavro"}, A::run, false},
      {{"tavro", "--automation"}, A::run, true},
      {{"tavro", "--version"}, A::print_version, false},
      {{"tavro", "-V"}, A::print_version, false},
      {{"tavro", "--help"}, A::print_help, false},
      {{"tavro", "-h", "--version"}, A::print_help, false},
      // GTK's own options and unknown words are left alone, not refused.
      {{"tavro", "--display=:1", "--automation"}, A::run, true},
      // Nothing after "--" is an option of ours.
      {{"tavro", "--", "--version"}, A::run, false},
  };
  for (const auto& c : cases) {
    const CommandLine got = parse(c.args);
    EXPECT_EQ(got.action, c.action) << c.args.back();
    EXPECT_EQ(got.automation, c.automation) << c.args.back();
  }
}

TEST(CommandLine, TextsNameTheProgramAndItsVersion) {
  EXPECT_EQ(version_text(), std::string("tavro ") + TAVRO_VERSION + "\n");
  EXPECT_NE(help_text().find("--version"), std::string::npos);
  EXPECT_NE(help_text().find("--help"), std::string::npos);
}

}  // namespace
}  // namespace tavro
