// The web view's tooltip. It belongs to the web view widget, which the page can't reach, so the host takes it
// away where it no longer belongs (under a dialog, while a pointer button is held) and cuts its text to a size GTK
// lays out at once.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace lumatrope {

// From now on the view shows no tooltip while a pointer button is held (a drag, a press on a control), from a release
// until the pointer moves (what was clicked may have gone from under it), or while a hold of holdTooltips lasts, and
// every tooltip it shows has its text as tooltipText leaves it (shown_text.h), whatever in the page it came from.
// Main thread only; once per view.
void guardTooltips(WebKitWebView* view);

// Hides the tooltip of the web view that fills `window` (a GtkWindow) at once and keeps it hidden until the
// returned hold is dropped: taken before a dialog or chooser shows over the page, dropped when it goes. A window
// without a guarded web view gets an empty hold. Main thread only, the drop included.
std::shared_ptr<void> holdTooltips(void* window);

}  // namespace lumatrope
