/*
 * Checks saving, copying, looking up and revealing local files, both through the plain functions
 * and through the commands that wrap them. Tests that write to disk do so in a temporary folder of
 * their own, and reveals go to a recorder in place of a file manager. Most errors are compared
 * word for word, including the system's own texts, so the wording is part of what is fixed here.
 * The last test goes through the registry and separates the commands that answer before dispatch
 * returns from those that answer on another thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "local_files/local_files.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Owns a new folder and removes it with its contents at the end of the test, also when an ASSERT
// returns early. The paths it hands out are of no use after that.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tavro-files-XXXXXX").string();
    m_path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // A destructor must not throw, so a failed removal is dropped into the error code.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  fs::path operator/(const std::string& name) const { return m_path / name; }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// when this returns.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Keeps the two ways to reveal apart: shown for items picked out in their folder, opened for
// folders handed to the default handler.
struct RecordingFileManager : FileManagerService {
  std::vector<std::string> shown, opened;
  void show_item(const std::string& p) override { shown.push_back(p); }
  void open_with_default_handler(const std::string& p) override { opened.push_back(p); }
};

TEST(LocalFiles, PathCleaning) {
  EXPECT_EQ(clean_local_path("  /tmp/a \t\n"), "/tmp/a");
  // Trimming knows Unicode spaces, not just ASCII ones, and removes their bytes together.
  EXPECT_EQ(clean_local_path("\xE3\x80\x80/tmp/a\xC2\xA0"), "/tmp/a");  // ideographic space, no-break space
  // The no-break space ends in byte A0 and é in A9. Trimming single high bytes could damage such a
  // name.
  EXPECT_EQ(clean_local_path("/tmp/caf\xC3\xA9"), "/tmp/caf\xC3\xA9");  // a trailing é is no space
  EXPECT_EQ(clean_local_path("   "), std::nullopt);
  EXPECT_EQ(clean_local_path(""), std::nullopt);
  // The length is given because a plain literal would end at the zero byte. System calls would end
  // there too and act on "/tmp/a", so the path is refused instead.
  EXPECT_EQ(clean_local_path(std::string("/tmp/a\0b", 8)), std::nullopt);
}

TEST(LocalFiles, WriteSavedFile) {
  TempDir dir;
  const auto target = dir / "out.bin";
  EXPECT_EQ(write_saved_file("   ", {1}).error(), "invalid path");
  EXPECT_EQ(write_saved_file(std::string("/tmp/x\0y", 8), {1}).error(), "invalid path");

  // 0 and 255 show that the contents are raw bytes: no end at a zero and no check for valid text.
  ASSERT_TRUE(write_saved_file("  " + target.string() + " ", {0, 'a', 255}).ok());
  EXPECT_EQ(read_file(target), std::string("\0a\xFF", 3));
  ASSERT_TRUE(write_saved_file(target.string(), {}).ok());  // truncates
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);

  // Saving does not create missing folders, as the check after the error confirms.
  auto missing = write_saved_file((dir / "no-such-folder" / "f.txt").string(), {'x'});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
  EXPECT_EQ(write_saved_file(dir.path().string(), {'x'}).error(), "Is a directory");
}

// A FIFO at the save path used to hold the write for good (no reader ever
// comes); with a reader, the bytes would go to another program. Devices are
// no place for a save either. Each is refused at once and left as it was; a
// link to a regular file still counts as that file.
TEST(LocalFiles, WriteSavedFileRefusesWhatIsNotARegularFile) {
  TempDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Runs on its own thread so that a write stuck on the FIFO can be noticed from here.
  auto lonely = std::async(std::launch::async, [&] { return write_saved_file(fifo.string(), {'x'}); });
  // The future's destructor waits for its task. A stuck write must therefore be let go before FAIL
  // returns, or the test would hang instead of failing.
  if (lonely.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the stuck write end
    lonely.wait();
    ::close(release);
    FAIL() << "the write waited on the FIFO";
  }
  EXPECT_EQ(lonely.get().error(), "not a regular file");

  // With a reader in place, opening the FIFO for writing would succeed at once. A refusal now
  // shows that the kind of file decides, not whether the open would block.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write_saved_file(fifo.string(), {'x'}).error(), "not a regular file");
  char byte = 0;
  // Without data a non-blocking read gives 0 when no writer has the FIFO open and -1 when one
  // does. Both mean that no byte arrived.
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing reached the reader
  ::close(reader);

  EXPECT_EQ(write_saved_file("/dev/null", {'x'}).error(), "not a regular file");

  write_file(dir / "real.txt", "old");
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  // The link is followed, so the new bytes are found in the file it points to.
  ASSERT_TRUE(write_saved_file((dir / "link.txt").string(), {'n', 'e', 'w'}).ok());
  EXPECT_EQ(read_file(dir / "real.txt"), "new");
}

TEST(LocalFiles, WriteCommandDecodesBytes) {
  TempDir dir;
  const auto target = (dir / "cmd.bin").string();
  auto call = [](json args) { return local_file_commands::write_saved_file({"write_saved_file", std::move(args), "main"}); };
  ASSERT_TRUE(call({{"path", target}, {"contents", {104, 105}}}).ok());
  EXPECT_EQ(read_file(target), "hi");
  EXPECT_EQ(call({{"path", target}}).error(), "command write_saved_file missing required key contents");
  // 256 and -1 are just outside the range of a byte, 1.5 is not whole and "a" is no number. None
  // of them is rounded, wrapped or converted.
  for (json bad : {json{256}, json{-1}, json{1.5}, json{"a"}}) {
    auto r = call({{"path", target}, {"contents", bad}});
    ASSERT_FALSE(r.ok()) << bad;
    // Only the start of the message is fixed; what follows the colon may differ between the four.
    EXPECT_EQ(r.error().rfind("invalid args `contents` for command `write_saved_file`: ", 0), 0u) << r.error();
  }
  EXPECT_EQ(read_file(target), "hi");  // a refused call writes nothing
}

TEST(LocalFiles, CopyLocalFile) {
  TempDir dir;
  write_file(dir / "src.txt", "source text");
  // The longer text shows that a copy replaces the old contents: writing over the start alone
  // would leave its end behind.
  write_file(dir / "dst.txt", "old destination, longer than the source");
  fs::create_symlink(dir / "src.txt", dir / "link.txt");
  fs::create_symlink(dir / "gone.txt", dir / "dangling.txt");
  fs::create_directory(dir / "folder");

  struct Case {
    std::string source, destination;
    const char* error;
  };
  // A folder, a missing file and a link to nothing all count as "not a file". In the last row the
  // source is good, so the error comes from opening the destination.
  const Case cases[] = {
      {"  ", (dir / "x").string(), "invalid path"},
      {(dir / "missing.txt").string(), " ", "invalid path"},  // both paths are judged before the source's kind
      {(dir / "folder").string(), (dir / "x").string(), "source is not a file"},
      {(dir / "missing.txt").string(), (dir / "x").string(), "source is not a file"},
      {(dir / "dangling.txt").string(), (dir / "x").string(), "source is not a file"},
      {(dir / "src.txt").string(), (dir / "no-such-folder" / "x").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto r = copy_local_file(c.source, c.destination);
    ASSERT_FALSE(r.ok()) << c.source;
    EXPECT_EQ(r.error(), c.error) << c.source << " -> " << c.destination;
  }
  // Four of the refused copies named "x" as their destination, and none left even an empty file
  // there.
  EXPECT_FALSE(fs::exists(dir / "x"));

  ASSERT_TRUE(copy_local_file(" " + (dir / "src.txt").string(), (dir / "dst.txt").string() + "\n").ok());
  EXPECT_EQ(read_file(dir / "dst.txt"), "source text");
  ASSERT_TRUE(copy_local_file((dir / "link.txt").string(), (dir / "via-link.txt").string()).ok());
  EXPECT_EQ(read_file(dir / "via-link.txt"), "source text");
  // A link as the source gives a new regular file with the target's text, not a second link.
  EXPECT_FALSE(fs::is_symlink(dir / "via-link.txt"));

  // Copying a file onto itself must not destroy it.
  auto self = copy_local_file((dir / "src.txt").string(), (dir / "src.txt").string());
  // Opening the destination for writing would empty the source before it is read, so the copy has
  // to be refused before that.
  EXPECT_FALSE(self.ok());
  EXPECT_EQ(read_file(dir / "src.txt"), "source text");
}

TEST(LocalFiles, PathExistsLocally) {
  TempDir dir;
  write_file(dir / "f.txt", "x");
  fs::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_TRUE(path_exists_locally("  " + dir.path().string() + "  "));
  EXPECT_TRUE(path_exists_locally((dir / "f.txt").string()));
  EXPECT_FALSE(path_exists_locally((dir / "nope").string()));
  // The link itself is there, but the question is about what it points to.
  EXPECT_FALSE(path_exists_locally((dir / "dangling").string()));
  // The length of 1 is needed to append a real zero byte. If the path were cut there, the folder
  // itself would be found and the answer would be true.
  EXPECT_FALSE(path_exists_locally(dir.path().string() + std::string("\0", 1)));
  EXPECT_FALSE(path_exists_locally(" "));
}

TEST(LocalFiles, RevealAsksTheFileManager) {
  TempDir dir;
  write_file(dir / "f.txt", "x");
  RecordingFileManager files;
  EXPECT_EQ(reveal_in_file_manager("  ", files).error(), "invalid path");
  ASSERT_TRUE(reveal_in_file_manager(" " + (dir / "f.txt").string() + " ", files).ok());
  // The slash at the end is dropped before the folder is shown, while "/" further down must stay
  // as it is and not become empty.
  ASSERT_TRUE(reveal_in_file_manager(dir.path().string() + "/", files).ok());
  // Neither the file nor its folder exists. The direct parent is still handed to the default
  // handler, with no climb to a folder that does exist.
  ASSERT_TRUE(reveal_in_file_manager((dir / "missing" / "deeper.txt").string(), files).ok());
  ASSERT_TRUE(reveal_in_file_manager("/", files).ok());
  EXPECT_EQ(files.shown, (std::vector<std::string>{(dir / "f.txt").string(), dir.path().string(), "/"}));
  EXPECT_EQ(files.opened, (std::vector<std::string>{(dir / "missing").string()}));
  EXPECT_TRUE(files.opened.size() == 1 && files.shown.size() == 3);
}

TEST(LocalFiles, WebViewMaintenanceCommands) {
  // The answers do not depend on which window asks: null for the purge and false for the relaunch.
  for (const char* label : {"main", "pet-overlay"}) {
    auto purge = local_file_commands::purge_webview_memory({"purge_webview_memory", json::object(), label});
    ASSERT_TRUE(purge.ok());
    EXPECT_TRUE(purge.value().is_null());
    auto relaunch = local_file_commands::relaunch_webview_renderer({"relaunch_webview_renderer", json::object(), label});
    ASSERT_TRUE(relaunch.ok());
    EXPECT_EQ(relaunch.value(), json(false));
  }
}

TEST(LocalFiles, CommandsRunInlineOrOnWorkers) {
  RecordingFileManager files;
  CommandRegistry registry;
  register_local_file_commands(registry, files);
  const std::map<std::string, json> calls = {
      {"path_exists_locally", {{"path", "/"}}},
      {"relaunch_webview_renderer", json::object()},
      {"purge_webview_memory", json::object()},
      {"reveal_in_file_manager", {{"path", "/"}}},
  };
  for (const auto& [name, args] : calls) {
    // The callback writes to this local without a lock. That works because these four commands
    // answer on this thread, before dispatch returns; moving one to a worker would need a promise,
    // as below.
    std::optional<Result<json>> answer;
    registry.dispatch({name, args, "main"}, [&](Result<json> r) { answer = std::move(r); });
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_TRUE(answer->ok()) << name;
  }
  // Two of the commands were given "/", but only the reveal reaches the file manager.
  EXPECT_EQ(files.shown, std::vector<std::string>{"/"});

  // Writing and copying wait on the disk, so they answer from a worker.
  TempDir dir;
  write_file(dir / "source.txt", "abc");
  // The map runs in name order, so the copy comes before the save. They share no file, and the
  // order does not matter.
  const std::map<std::string, json> disk_calls = {
      {"write_saved_file", {{"path", (dir / "saved.txt").string()}, {"contents", {104, 105}}}},
      {"copy_local_file", {{"source", (dir / "source.txt").string()}, {"destination", (dir / "copy.txt").string()}}},
  };
  for (const auto& [name, args] : disk_calls) {
    const auto caller = std::this_thread::get_id();
    // The callback sends its thread id along with the result, since the thread it runs on is what
    // is being checked.
    std::promise<std::pair<std::thread::id, Result<json>>> answer;
    auto answered = answer.get_future();
    registry.dispatch({name, args, "main"}, [&](Result<json> r) { answer.set_value({std::this_thread::get_id(), std::move(r)}); });
    // Waiting here also keeps answer and caller in scope until the worker has used them.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready) << name;
    auto [thread, result] = answered.get();
    EXPECT_NE(thread, caller) << name;
    EXPECT_TRUE(result.ok()) << name;
  }
  // Both answers have arrived by now, and each comes after its write, so the files can be read
  // without further waiting.
  EXPECT_EQ(read_file(dir / "saved.txt"), "hi");
  EXPECT_EQ(read_file(dir / "copy.txt"), "abc");
}

}  // namespace
}  // namespace tavro
