#include "platform/asset_scope.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

namespace tavro::platform {
namespace fs = std::filesystem;
namespace {

// The folder itself, made canonical when it exists so that a home reached
// through a link still matches resolved request paths.
std::string folder(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  if (ec) c = p.lexically_normal();
  std::string s = c.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Where `path` (absolute) leads: each component is looked
// up in turn and symbolic links are followed, like the system does. When a
// component is missing (or cannot be read, or links loop) the walk stops there
// and the rest is appended as written, so a dangling link still answers where
// it points. `complete` tells whether every component exists.
struct Resolved {
  fs::path path;
  bool complete = false;
};

Resolved resolve_physically(const fs::path& path) {
  constexpr int k_max_links = 40;  // as the system's own limit on link chains
  std::vector<fs::path> pending;   // components still to walk, the next one last
  for (const auto& part : path.relative_path()) pending.insert(pending.begin(), part);
  fs::path at = path.root_path();
  int links = 0;
  // The walk stops where the system's would fail; the rest is appended as written.
  const auto stop_at = [&pending](fs::path rest) {
    while (!pending.empty()) {
      rest /= pending.back();
      pending.pop_back();
    }
    return Resolved{rest.lexically_normal(), false};
  };
  while (!pending.empty()) {
    const fs::path part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == "." || part == "..") {
      // "file/", "file/." and "file/.." name nothing: only a folder has them.
      std::error_code ec;
      if (!fs::is_directory(at, ec)) return stop_at(at / part);
      if (part == "..") at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(next, ec);
    if (ec || !fs::exists(st) || (fs::is_symlink(st) && ++links > k_max_links)) return stop_at(next);
    if (!fs::is_symlink(st)) {
      at = next;
      continue;
    }
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) return stop_at(next);
    if (target.is_absolute()) at = target.root_path();
    const auto parts = target.relative_path();
    std::vector<fs::path> in_order(parts.begin(), parts.end());
    for (auto it = in_order.rbegin(); it != in_order.rend(); ++it) pending.push_back(*it);
  }
  return {at, true};
}

bool under(std::string_view path, std::string_view root) {
  if (root.empty() || path.size() <= root.size()) return false;
  if (path.compare(0, root.size(), root) != 0) return false;
  return root == "/" || path[root.size()] == '/';
}

}  // namespace

AssetScope::AssetScope(const std::string& home, const std::string& resource_dir) {
  if (!home.empty()) {
    const fs::path h(home);
    m_allow = {folder(h / ".tavro/media"), folder(h / ".tavro/pets"), folder(h / ".codex/pets")};
    m_deny = {folder(h / ".tavro/credentials"), folder(h / ".ssh"), folder(h / ".aws")};
    // The unresolved spellings too, so a denied folder is refused however it is written.
    for (const char* d : {".tavro/credentials", ".ssh", ".aws"}) m_deny.push_back((h / d).lexically_normal().string());
  }
  if (!resource_dir.empty()) m_allow.push_back(folder(resource_dir));
}

bool AssetScope::allowed(std::string_view canonical) const {
  for (const auto& root : m_allow) {
    if (under(canonical, root)) return true;
  }
  return false;
}

bool AssetScope::denied(std::string_view path) const {
  for (const auto& root : m_deny) {
    if (under(path, root)) return true;
  }
  return false;
}

Result<std::string> AssetScope::resolve(std::string_view path) const {
  if (path.empty() || path.front() != '/') return Error{"asset path is not absolute"};
  const fs::path requested = fs::path(std::string(path)).lexically_normal();
  if (denied(requested.string())) return Error{"asset path is outside the allowed scope"};
  // The scope is judged on where the path leads, whether or not the file is
  // there: a missing file behind a link that points out of the scope is
  // refused like an existing one, so the page cannot probe outside it.
  // Walked as written: a lexical ".." would step back over a link or a file
  // where the system steps back from the link's target or fails.
  const Resolved resolved = resolve_physically(fs::path(std::string(path)));
  const std::string where = resolved.path.string();
  if (denied(where) || !allowed(where)) return Error{"asset path is outside the allowed scope"};
  std::error_code ec;
  if (!resolved.complete || !fs::is_regular_file(resolved.path, ec)) return Error{"asset not found"};
  return where;
}

}  // namespace tavro::platform
