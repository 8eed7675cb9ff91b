// GTK's own widgets (the web view's select menus, the file and message dialogs) in the page's light or dark.
#pragma once

#include "shell/shell.h"

namespace lumatrope {

// A background whose relative luminance (sRGB, as the web defines it) is below 0.5 asks for the dark variant.
bool prefersDarkTheme(Rgba background);

// Sets GTK's dark-theme preference from the page's background colour. Main thread only.
void followPageBackground(Rgba background);

}  // namespace lumatrope
