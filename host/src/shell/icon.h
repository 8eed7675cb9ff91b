// The program's icon: a wavetable's frames on the theme's background, drawn at any size rather than
// shipped as a picture, so it is sharp at every size a window manager asks for.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

namespace lumatrope {

// The icon drawn `size` pixels square; a full reference.
GdkPixbuf* drawApplicationIcon(int size);

// The icon at the sizes window managers and task bars ask for, 32 × 32 first, for
// gtk_window_set_default_icon_list; free with g_list_free_full(list, g_object_unref).
GList* applicationIcons();

}  // namespace lumatrope
