// The page's select popups, drawn by the host as GTK menus at the page's interface size.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace lumatrope {

// The handler of the web view's "show-option-menu" signal: the select's options in a GTK menu below it, its text
// and spacing scaled by the view's zoom level (the interface size), in the GTK theme's colours. GTK's own dialogs
// and menus keep the desktop's size. Main thread only.
gboolean showOptionMenu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event, GdkRectangle* rectangle,
                        gpointer);

// The test builds watch each menu as it is shown. Main thread only.
void setOptionMenuWatcher(std::function<void(GtkMenu* menu)> watcher);

}  // namespace lumatrope
