// The page's `title` tooltips, kept to a size GTK lays out at once.
#pragma once

#include <webkit2/webkit2.h>

namespace lumatrope {

// Every page `content` serves, its frames included, has each `title` cut to a few hundred characters, with its
// control characters replaced, as it is set: by a script of the host's own in a script world the page can't reach.
// It watches the document's own tree; a tooltip from elsewhere (a shadow root, an SVG <title>) is cut by the
// window's tooltip guard (tooltips.h). Main thread only; once per content manager.
void guardTitles(WebKitUserContentManager* content);

}  // namespace lumatrope
