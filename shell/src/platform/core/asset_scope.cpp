#include "platform/asset_scope.hpp"

#include <filesystem>
#include <system_error>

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
  std::error_code ec;
  const fs::path canonical = fs::canonical(requested, ec);
  if (ec) {
    // Answer a missing file inside the scope as missing, anything else as refused,
    // so the page cannot probe for files outside it.
    return allowed(requested.string()) && !denied(requested.string())
               ? Result<std::string>(Error{"asset not found"})
               : Result<std::string>(Error{"asset path is outside the allowed scope"});
  }
  const std::string c = canonical.string();
  if (denied(c) || !allowed(c)) return Error{"asset path is outside the allowed scope"};
  if (!fs::is_regular_file(canonical, ec)) return Error{"asset not found"};
  return c;
}

}  // namespace tavro::platform
