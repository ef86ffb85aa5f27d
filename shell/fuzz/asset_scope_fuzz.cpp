// The asset scope on any requested path, over a fixture with links that lead
// out of the allowed folders: nothing outside the allowed roots (or inside a
// denied one) is ever answered, and what is answered is an existing regular
// file named by its canonical path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/asset_scope.hpp"

namespace fs = std::filesystem;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

struct Fixture {
  fs::path root;
  std::vector<std::string> allowed_roots;
  std::vector<std::string> denied_roots;
  std::unique_ptr<tavro::platform::AssetScope> scope;
};

void write(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

Fixture make_fixture() {
  Fixture f;
  char pattern[] = "/tmp/tavro-asset-fuzz-XXXXXX";
  f.root = fs::canonical(::mkdtemp(pattern));
  static const fs::path fixture_root = f.root;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(fixture_root, ec);
  });
  const fs::path home = f.root / "home", resources = f.root / "resources", outside = f.root / "outside";
  write(home / ".tavro/media/a.png");
  write(home / ".tavro/pets/p.png");
  write(home / ".codex/pets/c.png");
  write(home / ".ssh/id");
  write(home / ".tavro/credentials/token");
  write(home / "notes.txt");
  write(resources / "r.txt");
  write(outside / "secret.txt");
  fs::create_directories(home / ".aws");
  // Links out of the scope, into a denied folder, and within the scope.
  fs::create_symlink(outside / "secret.txt", home / ".tavro/media/out-file");
  fs::create_symlink(outside, home / ".tavro/media/out-dir");
  fs::create_symlink("../../.ssh", home / ".tavro/media/ssh");
  fs::create_symlink("../../notes.txt", home / ".tavro/media/notes");
  fs::create_symlink(home / ".tavro/pets/p.png", home / ".tavro/media/pet");
  fs::create_symlink(home / ".tavro/media", resources / "media");
  fs::create_symlink(outside / "missing.txt", home / ".tavro/media/dangling");
  fs::create_symlink("loop", home / ".tavro/media/loop");
  f.scope = std::make_unique<tavro::platform::AssetScope>(home.string(), resources.string());
  for (const char* d : {".tavro/media", ".tavro/pets", ".codex/pets"}) f.allowed_roots.push_back((home / d).string());
  f.allowed_roots.push_back(resources.string());
  for (const char* d : {".tavro/credentials", ".ssh", ".aws"}) f.denied_roots.push_back((home / d).string());
  return f;
}

bool under(const std::string& path, const std::string& root) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture = make_fixture();
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string::npos) return 0;
  // Paths inside the fixture (where the links are) and absolute ones as given.
  for (const std::string& path : {fixture.root.string() + "/" + input, input}) {
    const auto resolved = fixture.scope->resolve(path);
    if (!resolved) {
      const std::string& e = resolved.error();
      require(e == "asset path is not absolute" || e == "asset not found" ||
              e == "asset path is outside the allowed scope");
      continue;
    }
    const std::string& answer = resolved.value();
    std::error_code ec;
    require(fs::canonical(path, ec).string() == answer && !ec);
    require(fs::is_regular_file(answer, ec));
    bool inside = false;
    for (const auto& root : fixture.allowed_roots) inside = inside || under(answer, root);
    require(inside);
    for (const auto& root : fixture.denied_roots) require(!under(answer, root));
  }
  return 0;
}
