// Drawing the program's icon with cairo.
#include "shell/icon.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace lumatrope {
namespace {

// The default theme's background (#0e1013), its accent (#5ef0c0) and the dimmed accent (#2c7a63).
constexpr double kBackground[] = {14 / 255.0, 16 / 255.0, 19 / 255.0};
constexpr double kAccent[] = {94 / 255.0, 240 / 255.0, 192 / 255.0};
constexpr double kAccentDim[] = {44 / 255.0, 122 / 255.0, 99 / 255.0};

void roundedSquare(cairo_t* cr, double size, double radius) {
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -pi / 2, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, pi / 2);
  cairo_arc(cr, radius, size - radius, radius, pi / 2, pi);
  cairo_arc(cr, radius, radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

}  // namespace

GdkPixbuf* drawApplicationIcon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;
  roundedSquare(cr, s, 0.22 * s);
  cairo_set_source_rgb(cr, kBackground[0], kBackground[1], kBackground[2]);
  cairo_fill(cr);

  // Three frames of a table, the back ones higher, to the right and dimmer, as the 3D view stacks them:
  // y = centre − amplitude · (sin 2πt + ⅓ sin 6πt · morph), t from 0 to 1 across the frame.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, std::max(1.0, s / 16));
  for (int frame = 2; frame >= 0; --frame) {
    const double left = (0.14 + 0.08 * frame) * s, width = 0.56 * s;
    const double centre = (0.66 - 0.16 * frame) * s, amplitude = 0.1 * s;
    const double morph = 1.0 - 0.5 * frame;
    constexpr int kSteps = 48;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps;
      const double wave = std::sin(2 * std::numbers::pi * t) + morph / 3 * std::sin(6 * std::numbers::pi * t);
      const double x = left + width * t, y = centre - amplitude * wave;
      if (i == 0) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    const double* colour = frame == 0 ? kAccent : kAccentDim;
    cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return icon;
}

GList* applicationIcons() {
  GList* icons = nullptr;
  for (int size : {32, 16, 24, 48, 64, 128, 256}) icons = g_list_append(icons, drawApplicationIcon(size));
  return icons;
}

}  // namespace lumatrope
