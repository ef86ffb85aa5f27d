#include "pet_overlay/pet_overlay.hpp"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// Visible on every workspace, above other windows, then shown — in that order,
// and never focused, so the pet does not take the keyboard from the main window.
Result<Unit> show_step(WindowPort& windows) {
  if (auto r = windows.set_visible_on_all_workspaces(kPetOverlayLabel, true); !r) return r;
  if (auto r = windows.set_always_on_top(kPetOverlayLabel, true); !r) return r;
  return windows.show_without_focus(kPetOverlayLabel);
}

Result<Unit> create_and_show(WindowPort& windows, OverlayWindowParams params) {
  if (auto r = windows.create_overlay(params); !r) return r;
  return show_step(windows);
}

}  // namespace

std::optional<int> window_coordinate(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Clamped before the conversion: a double out of int's range has no int value.
  const double clamped = std::clamp(value, double(kWindowCoordinateMin), double(kWindowCoordinateMax));
  return static_cast<int>(std::lround(clamped));
}

Result<Unit> pet_overlay_show(WindowPort& windows, std::optional<double> x, std::optional<double> y) {
  if (windows.exists(kPetOverlayLabel)) {
    // Moving needs both coordinates; one alone leaves the pet where it is.
    if (x && y) {
      if (auto r = windows.move(kPetOverlayLabel, *x, *y); !r) return r;
    }
    return show_step(windows);
  }
  return create_and_show(windows, {x.value_or(kPetOverlayDefaultPosition), y.value_or(kPetOverlayDefaultPosition)});
}

Result<Unit> pet_overlay_hide(WindowPort& windows) {
  if (!windows.exists(kPetOverlayLabel)) return Unit{};
  return windows.destroy(kPetOverlayLabel);
}

Result<bool> pet_overlay_toggle(WindowPort& windows) {
  if (!windows.exists(kPetOverlayLabel)) {
    if (auto r = create_and_show(windows, {}); !r) return Error{r.error()};
    return true;
  }
  auto visible = windows.is_visible(kPetOverlayLabel);
  if (!visible) return Error{visible.error()};
  if (visible.value()) {
    if (auto r = windows.destroy(kPetOverlayLabel); !r) return Error{r.error()};
    return false;
  }
  if (auto r = show_step(windows); !r) return Error{r.error()};
  return true;
}

Result<Unit> show_main_window(WindowPort& windows) {
  if (!windows.exists(kMainWindowLabel)) return Error{"main window not found"};
  (void)windows.unminimize(kMainWindowLabel);  // a window that was not minimised may refuse; that is fine
  if (auto r = windows.show(kMainWindowLabel); !r) return r;
  return windows.focus(kMainWindowLabel);
}

}  // namespace tavro
