// The secret commands without a desktop: a fake service that works or fails,
// and the user-only file they fall back to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "secrets/secrets.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// An in-memory service whose `works` flag is read on every call, so a test can flip it halfway to
// imitate a service that starts late. `items` is public so that tests can seed or inspect it
// without going through the keeper.
class FakeService final : public SecretService {
 public:
  explicit FakeService(bool works) : works(works) {}
  Result<std::optional<std::string>> lookup(const std::string& name) override {
    if (!works) return Error{"no Secret Service"};
    auto it = items.find(name);
    // An unknown name is a success holding an empty optional; Error is kept for a service that
    // does not work. The two must stay distinct, since one means "no such secret" and the other
    // "no service".
    return it == items.end() ? std::optional<std::string>{} : std::optional<std::string>{it->second};
  }
  Result<Unit> store(const std::string& name, const std::string& value) override {
    if (!works) return Error{"no Secret Service"};
    items[name] = value;
    return Unit{};
  }
  Result<Unit> clear(const std::string& name) override {
    if (!works) return Error{"no Secret Service"};
    items.erase(name);
    return Unit{};
  }
  bool works;
  std::map<std::string, std::string> items;
};

// Each test declares this first, so it is destroyed last, after the registry or keeper that was
// given a path inside it.
struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tavro-secrets-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

// A file that cannot be opened reads as an empty string, which json::parse then rejects with an
// exception, so the tests that parse the result also need the file to exist.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Turns the callback style of dispatch into a plain return value. Waiting on the future keeps
// `done` alive until the reply arrives, which makes capturing it by reference valid. A command
// that never replied would block here for good, and a second reply would throw from set_value.
Result<json> call(CommandRegistry& registry, const std::string& name, json args, const std::string& window = "main") {
  std::promise<Result<json>> done;
  registry.dispatch(CommandCall{name, std::move(args), window}, [&](Result<json> r) { done.set_value(std::move(r)); });
  return done.get_future().get();
}

TEST(Secrets, TheServiceKeepsSecretsAndTheFileStaysEmpty) {
  TempDir dir;
  auto service = std::make_unique<FakeService>(true);
  // Taken before the move hands ownership to the keeper; the pointer is good only while that
  // keeper lives.
  auto* fake = service.get();
  CommandRegistry registry;
  register_secret_commands(registry, std::make_shared<SecretKeeper>(std::move(service), dir.path / "secrets" / "secrets.json"));

  auto set = call(registry, "secret_set", {{"name", "remote-host-token:ws://h"}, {"value", "t0k"}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set.value(), json({{"storage", "secret-service"}}));
  EXPECT_EQ(fake->items.at("remote-host-token:ws://h"), "t0k");
  EXPECT_FALSE(fs::exists(dir.path / "secrets" / "secrets.json"));
  EXPECT_EQ(call(registry, "secret_get", {{"name", "remote-host-token:ws://h"}}).value(), "t0k");
  ASSERT_TRUE(call(registry, "secret_delete", {{"name", "remote-host-token:ws://h"}}));
  // A deleted secret is a successful reply holding JSON null, not an error.
  EXPECT_EQ(call(registry, "secret_get", {{"name", "remote-host-token:ws://h"}}).value(), nullptr);
}

TEST(Secrets, WithoutAServiceTheyGoToAFileOnlyTheUserCanRead) {
  TempDir dir;
  const fs::path file = dir.path / "secrets" / "secrets.json";
  CommandRegistry registry;
  register_secret_commands(registry, std::make_shared<SecretKeeper>(std::make_unique<FakeService>(false), file));

  auto set = call(registry, "secret_set", {{"name", "a"}, {"value", "v1"}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set.value(), json({{"storage", "file"}}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600. The directory is
  // checked the same way, for 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second secret is stored before the first is deleted, so the last check shows that deletion
  // rewrites the file without losing its neighbours.
  ASSERT_TRUE(call(registry, "secret_set", {{"name", "b"}, {"value", "v2"}}));
  EXPECT_EQ(call(registry, "secret_get", {{"name", "a"}}).value(), "v1");
  ASSERT_TRUE(call(registry, "secret_delete", {{"name", "a"}}));
  EXPECT_EQ(call(registry, "secret_get", {{"name", "a"}}).value(), nullptr);
  EXPECT_EQ(json::parse(read(file)), json({{"b", "v2"}}));
}

// The first set lands in the file because the service fails. Once it works, get must still find
// "old", which the service has never seen, and set must store "new" there and drop the file's
// entry. The file is looked at only after that second set, so the test does not pin down which
// call moves the secret.
TEST(Secrets, ASecretInTheFileMovesToTheServiceOnceItRuns) {
  TempDir dir;
  const fs::path file = dir.path / "secrets.json";
  auto service = std::make_unique<FakeService>(false);
  auto* fake = service.get();
  SecretKeeper keeper(std::move(service), file);
  ASSERT_EQ(keeper.set("n", "old").value(), "file");
  fake->works = true;
  EXPECT_EQ(keeper.get("n").value(), std::optional<std::string>("old"));
  ASSERT_EQ(keeper.set("n", "new").value(), "secret-service");
  // The file remains, holding an empty object.
  EXPECT_EQ(json::parse(read(file)), json::object());
  EXPECT_EQ(keeper.get("n").value(), std::optional<std::string>("new"));
}

TEST(Secrets, OtherWindowsAndBadNamesAreRefused) {
  TempDir dir;
  auto service = std::make_unique<FakeService>(true);
  auto* fake = service.get();
  CommandRegistry registry;
  register_secret_commands(registry, std::make_shared<SecretKeeper>(std::move(service), dir.path / "s.json"));
  // Seeded directly, so the refused set and delete calls have something to damage; the last line
  // checks that it is unchanged.
  fake->items["x"] = "kept";

  struct Case {
    std::string command;
    json args;
    std::string window;
    std::string error;
  };
  // Lengths 0 and 257 sit just outside the allowed 1 to 256. Errors are compared as whole strings,
  // so rewording a message in the code means changing it here too.
  const std::vector<Case> cases = {
      {"secret_get", {{"name", "x"}}, "pet-overlay", "secret_get is only available to the main window"},
      {"secret_set", {{"name", "x"}, {"value", "y"}}, "pet-overlay", "secret_set is only available to the main window"},
      {"secret_delete", {{"name", "x"}}, "pet-overlay", "secret_delete is only available to the main window"},
      {"secret_get", {{"name", ""}}, "main", "invalid args `name` for command `secret_get`: secret name must be 1 to 256 characters"},
      {"secret_get", {{"name", std::string(257, 'n')}}, "main", "invalid args `name` for command `secret_get`: secret name must be 1 to 256 characters"},
      {"secret_set", {{"name", "a\nb"}, {"value", "y"}}, "main", "invalid args `name` for command `secret_set`: secret name must not hold control characters"},
      {"secret_set", {{"name", "x"}}, "main", "command secret_set missing required key value"},
  };
  for (const auto& c : cases) {
    auto r = call(registry, c.command, c.args, c.window);
    // Must be an ASSERT: error() on the next line has meaning only when the call failed.
    ASSERT_FALSE(r) << c.command << " " << c.window;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(fake->items.at("x"), "kept");
}

}  // namespace
}  // namespace tavro
