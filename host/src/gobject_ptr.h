// An owning pointer for GLib objects: one reference, dropped with g_object_unref.
#pragma once

#include <glib-object.h>

#include <memory>

namespace lumatrope {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Holds one reference of a GObject (a reference the caller already owns, as a *_new function returns).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace lumatrope
