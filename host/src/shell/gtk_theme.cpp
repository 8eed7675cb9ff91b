/*
 * Linearises the background's channels, weighs them into one luminance and sets GTK's
 * application-wide dark preference from it; alpha is ignored.
 */
#include "shell/gtk_theme.h"

#include <gtk/gtk.h>

#include <cmath>

namespace lumatrope {
namespace {

double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

bool prefersDarkTheme(Rgba background) {
  const double luminance =
      0.2126 * linear(background.r) + 0.7152 * linear(background.g) + 0.0722 * linear(background.b);
  // Linear light, not the byte midpoint: grey 128 gives about 0.22, so dark; greys turn light from
  // 188.
  return luminance < 0.5;
}

void followPageBackground(Rgba background) {
  GtkSettings* settings = gtk_settings_get_default();
  // Null when there is no default screen.
  if (!settings) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme", prefersDarkTheme(background) ? TRUE : FALSE, nullptr);
}

}  // namespace lumatrope
