// Whether the only GL the web view could composite with is a software rasteriser.
#pragma once

#include <gdk/gdk.h>

namespace lumatrope {

// True when the display's EGL device is a software renderer (Mesa's llvmpipe or softpipe, as under Xvfb or
// in a virtual machine without a GPU). False when it is hardware, or when the answer can't be had: the web
// engine then decides as it always does.
bool softwareGlOnly(GdkDisplay* display);

}  // namespace lumatrope
