// Revealing through the real GIO file manager service, against the fake
// desktop server on a private session bus (run under dbus-run-session).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_desktop.hpp"
#include "lib/local_files.hpp"
#include "platform/file_manager.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::FakeDesktop;
using test::pump_until;
using test::session_bus;

TEST(FilesBus, RevealAsksTheFileManagerForExistingPaths) {
  ASSERT_NE(session_bus(), nullptr) << "run under dbus-run-session";
  FakeDesktop desktop;
  ASSERT_TRUE(desktop.ready());
  auto files = make_desktop_file_manager_service();
  std::string tmpl = (fs::temp_directory_path() / "tavro-reveal-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  fs::path item = dir / "report #1.txt";
  { std::ofstream(item) << "x"; }

  ASSERT_TRUE(reveal_in_file_manager("  " + item.string() + "  ", *files).ok());
  ASSERT_TRUE(pump_until([&] { return desktop.calls("ShowItems").size() == 1; }));
  auto shown = desktop.calls("ShowItems")[0];
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  EXPECT_EQ(shown["uris"], json::array({uri}));
  g_free(uri);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavro
