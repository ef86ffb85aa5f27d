/*
 * Puts X11 before Wayland in GDK's backend order; an empty GDK_BACKEND counts as unset.
 */
#include "platform/gtk/display_backend.hpp"

#include <gdk/gdk.h>

#include <cstdlib>

namespace tavro::platform::gtk {

void prefer_x11_backend() {
  const char* chosen = std::getenv("GDK_BACKEND");
  if (chosen && *chosen) return;
  gdk_set_allowed_backends("x11,wayland");
}

}  // namespace tavro::platform::gtk
