#pragma once
// The pet overlay window and the command that brings the main window forward.
// Window operations go through `WindowPort`, so the rules here run without a display.
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace tavro {

inline constexpr const char* kPetOverlayLabel = "pet-overlay";
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr double kPetOverlayDefaultPosition = 100.0;
inline constexpr double kPetOverlaySize = 120.0;

// Window coordinates a window system can place: X11 keeps them in 16 bits.
inline constexpr int kWindowCoordinateMin = -32768;
inline constexpr int kWindowCoordinateMax = 32767;

// A logical coordinate from the page as a window position: clamped to what
// the window system can place and rounded to the nearest pixel. Nothing for
// a value that is not finite (the caller refuses it).
std::optional<int> window_coordinate(double value);

struct OverlayWindowParams {
  double x = kPetOverlayDefaultPosition;
  double y = kPetOverlayDefaultPosition;
};

// The window operations the overlay commands need; each answers the window
// system's error text on failure. Called on the thread that owns the windows.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual bool exists(const std::string& label) = 0;
  virtual Result<bool> is_visible(const std::string& label) = 0;
  // Creates the hidden, frameless, transparent, unfocused 120×120 overlay showing "pet-overlay.html".
  virtual Result<Unit> create_overlay(const OverlayWindowParams& params) = 0;
  virtual Result<Unit> move(const std::string& label, double x, double y) = 0;
  virtual Result<Unit> set_visible_on_all_workspaces(const std::string& label, bool on) = 0;
  virtual Result<Unit> set_always_on_top(const std::string& label, bool on) = 0;
  virtual Result<Unit> show_without_focus(const std::string& label) = 0;
  virtual Result<Unit> destroy(const std::string& label) = 0;
  virtual Result<Unit> unminimize(const std::string& label) = 0;
  virtual Result<Unit> show(const std::string& label) = 0;
  virtual Result<Unit> focus(const std::string& label) = 0;
};

Result<Unit> pet_overlay_show(WindowPort& windows, std::optional<double> x, std::optional<double> y);
Result<Unit> pet_overlay_hide(WindowPort& windows);
Result<bool> pet_overlay_toggle(WindowPort& windows);
Result<Unit> show_main_window(WindowPort& windows);

}  // namespace tavro
