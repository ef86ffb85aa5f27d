/*
 * Looks for a render node by file name, then lets an environment value veto it; the overload
 * without parameters feeds both into the other.
 */
#include "platform/gpu_rendering.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavro::platform {

bool has_gpu_render_node(const std::string& dri_dir) {
  std::error_code ec;
  // A folder that cannot be opened or read sets ec instead of throwing, which ends the loop.
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

bool prefer_gpu_compositing(bool render_node, const char* libgl_always_software) {
  // Mesa's reading of a yes/no variable: anything else leaves its default (no).
  if (libgl_always_software) {
    std::string value(libgl_always_software);
    // Without the unsigned char cast, a negative char would be undefined behaviour in tolower.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "1" || value == "true" || value == "t" || value == "y" || value == "yes") return false;
  }
  return render_node;
}

bool prefer_gpu_compositing() {
  return prefer_gpu_compositing(has_gpu_render_node(), std::getenv("LIBGL_ALWAYS_SOFTWARE"));
}

}  // namespace tavro::platform
