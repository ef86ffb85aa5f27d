#pragma once
// Which local files the pages may load through asset://localhost/{path}.
// Allowed: ~/.tavro/media, ~/.tavro/pets, ~/.codex/pets and the resource
// folder, at any depth. Denied, winning over allowed: ~/.tavro/credentials,
// ~/.ssh, ~/.aws. ".." and symbolic links are resolved before matching, so a
// link inside an allowed folder that points into a denied or unlisted one is
// refused.
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace tavro::platform {

class AssetScope {
 public:
  AssetScope(const std::string& home, const std::string& resource_dir);

  // Takes the decoded absolute path of a request; answers the canonical path
  // of an existing regular file inside the scope, or why not:
  // "asset path is not absolute", "asset not found", "asset path is outside the allowed scope".
  Result<std::string> resolve(std::string_view path) const;

 private:
  bool allowed(std::string_view canonical) const;
  bool denied(std::string_view path) const;
  std::vector<std::string> m_allow;
  std::vector<std::string> m_deny;
};

}  // namespace tavro::platform
