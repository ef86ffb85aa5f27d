#pragma once
// `pet_overlay_show`, `pet_overlay_hide`, `pet_overlay_toggle` and `show_main_window`.
#include <memory>
#include <optional>

#include "lib/command_registry.hpp"
#include "pet_overlay/pet_overlay.hpp"

namespace tavro {
namespace platform {
class Platform;
}

struct PetOverlayShowArgs {
  std::optional<double> x;
  std::optional<double> y;
};
// "x" and "y" of pet_overlay_show: optional numbers; one that is not finite
// is refused with the registry's text.
Result<PetOverlayShowArgs> decode_pet_overlay_show_args(const Args& args);

// The window port over the application's windows. Use on the main thread only.
std::unique_ptr<WindowPort> make_platform_window_port(platform::Platform& p);

// The overlay commands run on the main thread (they are queued there); the
// show-main-window command runs inline where the call arrives, which is the
// main thread.
void register_pet_overlay_commands(CommandRegistry& registry, platform::Platform& p);

}  // namespace tavro
