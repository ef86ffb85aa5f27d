#pragma once
// Which GDK backend the windows use. The overlay relies on X11 window-manager
// hints (keep above, stick, position) that Wayland compositors ignore, so
// under a Wayland session the app runs through XWayland when it is there.

namespace tavro::platform::gtk {

// Call before GTK starts. Unless the user chose a backend with GDK_BACKEND,
// X11 is preferred and Wayland kept as the fallback for a session without
// XWayland (where the overlay cannot stay on top or place itself).
void prefer_x11_backend();

}  // namespace tavro::platform::gtk
