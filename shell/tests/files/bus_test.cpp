// Revealing through the real GIO file manager service, against the fake
// desktop server on a private session bus (run under dbus-run-session).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_desktop.hpp"
#include "local_files/local_files.hpp"
#include "platform/file_manager.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::FakeDesktop;
using test::pump_until;
using test::session_bus;
using namespace std::chrono_literals;

TEST(FilesBus, RevealAsksTheFileManagerForExistingPaths) {
  // Stops here without a bus, because the steps below would then fail with less telling errors.
  ASSERT_NE(session_bus(), nullptr) << "run under dbus-run-session";
  FakeDesktop desktop;
  ASSERT_TRUE(desktop.ready());
  auto files = make_desktop_file_manager_service();
  std::string tmpl = (fs::temp_directory_path() / "tavro-reveal-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  // The space and the "#" must be percent-encoded in a URI. Unencoded, the "#" would start a
  // fragment and cut the file name short.
  fs::path item = dir / "report #1.txt";
  { std::ofstream(item) << "x"; }

  ASSERT_TRUE(reveal_in_file_manager("  " + item.string() + "  ", *files).ok());
  // The call crosses the bus to another process, so it may arrive after reveal has returned and
  // has to be waited for.
  ASSERT_TRUE(pump_until([&] { return desktop.calls("ShowItems").size() == 1; }));
  auto shown = desktop.calls("ShowItems")[0];
  // The expected URI comes from GLib, which allocates it; g_free below gives it back. The
  // comparison is an EXPECT so that a mismatch still reaches that line.
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  EXPECT_EQ(shown["uris"], json::array({uri}));
  g_free(uri);
  fs::remove_all(dir);
}

// Without a file manager on the bus, the containing folder is opened with the
// desktop's default handler for folders, here a script that records its argument.
TEST(FilesBus, RevealFallsBackToTheFoldersDefaultHandler) {
  ASSERT_NE(session_bus(), nullptr) << "run under dbus-run-session";
  FakeDesktop desktop({"--no-file-manager"});
  ASSERT_TRUE(desktop.ready());
  std::string tmpl = (fs::temp_directory_path() / "tavro-reveal-XXXXXX").string();
  fs::path root = ::mkdtemp(tmpl.data());
  fs::create_directories(root / "data" / "applications");
  fs::create_directories(root / "config");
  fs::create_directories(root / "folder");
  const fs::path record = root / "opened.txt";
  const fs::path script = root / "open-folder.sh";
  // Writes the argument without a line break at the end, so the file can be compared with the
  // folder path as it is.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  // The entry says that the script can open folders, and mimeapps.list below makes it the default
  // for them. Both lie under the temporary root, so the user's own choice of file manager plays no
  // part.
  std::ofstream(root / "data" / "applications" / "tavro-test-folder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Folder opener\nExec=" << script.string()
      << " %u\nMimeType=inode/directory;\n";
  std::ofstream(root / "config" / "mimeapps.list")
      << "[Default Applications]\ninode/directory=tavro-test-folder.desktop\n";
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  auto files = make_desktop_file_manager_service();
  // Missing item: its folder is opened; existing item with no file manager: likewise.
  ASSERT_TRUE(reveal_in_file_manager((root / "folder" / "not-there.txt").string(), *files).ok());
  // The shell creates the file before printf fills it, so existence alone could let an empty file
  // be read. Starting a program takes longer than a bus call, hence the longer limit.
  ASSERT_TRUE(pump_until([&] { return fs::exists(record) && fs::file_size(record) > 0; }, 10s));
  std::ifstream in(record);
  std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(opened, (root / "folder").string());
  // Without this the next wait would be met at once by the first opening's record, and the second
  // reveal would go unchecked.
  fs::remove(record);

  { std::ofstream(root / "folder" / "here.txt") << "x"; }
  // The item exists this time, so the file manager would be the first choice. The folder is opened
  // because no one on the bus can show it.
  ASSERT_TRUE(reveal_in_file_manager((root / "folder" / "here.txt").string(), *files).ok());
  ASSERT_TRUE(pump_until([&] { return fs::exists(record) && fs::file_size(record) > 0; }, 10s));
  std::ifstream again(record);
  std::string opened_again((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(opened_again, (root / "folder").string());
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavro
